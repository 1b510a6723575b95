#pragma once
// The form's values in and out of the window's named controls. Every
// conversion between settings and field texts is in formMapping; this only
// moves them.
#include "formMapping.h"

class QWidget;

namespace mosaro {

// Shows values in the controls under root. A password that does not decrypt
// shows empty.
void showFormValues(QWidget* root, const TFormValues& values);
// The controls' values over the ones shown (a locked password left empty
// stays as stored).
TFormValues readFormValues(QWidget* root, const TFormValues& shown);

// "chkEnableRemote" enables or disables the whole remote panel.
void enableRemotePanel(QWidget* root, bool enabled);

}  // namespace mosaro
