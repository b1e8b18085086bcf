#pragma once
class QCoreApplication;

// The application's identity, used for settings, data folders and the About box.
void set_application_identity(QCoreApplication& app);
