/*
 * Stores the call stack when an Exception is built from a message, and words the errors for
 * missing collection elements.
 */
#include "exceptions.h"

namespace mosaro {

Exception::Exception(std::string message) : message_(std::move(message)) {
    // Skipping 1 leaves out this constructor; callStackText drops leading constructors of derived
    // classes.
    captureCallStack(stack_, 1);
    setLastExceptionStack(stack_);
}

CollectionElementMissingException CollectionElementMissingException::CreateForIndex(long long index,
                                                                                    long long highest) {
    // checkCollectionIndex passes count - 1, so an empty container arrives as -1.
    if (highest < 0) return CollectionElementMissingException(jqFormat("Element %d missing (list is empty)", index));
    return CollectionElementMissingException(jqFormat("Element %d missing (max is %d)", index, highest));
}

CollectionElementMissingException CollectionElementMissingException::CreateForKey(const std::string& key) {
    return CollectionElementMissingException("Collection element missing: " + key);
}

}  // namespace mosaro
