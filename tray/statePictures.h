#pragma once
// The four state pictures of the tray icon (index = state number), drawn
// once: Running, Downloading remote content, Stopped, Please wait.
#include <QIcon>

namespace mosaro {

inline constexpr int kStatePictureCount = 4;

// The same object for the same state, so setting it twice changes nothing.
const QIcon& statePicture(int state);

}  // namespace mosaro
