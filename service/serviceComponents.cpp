/*
 * The factory set starts empty and addContentComponents fills in what this build has.
 */
#include "serviceComponents.h"

#include "contentComponents.h"

namespace mosaro {

ServiceComponentFactories defaultServiceComponents() {
    ServiceComponentFactories f;
    addContentComponents(f);
    return f;
}

}  // namespace mosaro
