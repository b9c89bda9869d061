#pragma once

#include <QString>

namespace zs {

// Whether this process can see every file of the user. A native install always can;
// inside a sandbox that hides the home folder it cannot: a Flatpak whose
// "/.flatpak-info" grants neither "home" nor "host", or a Snap ($SNAP set).
bool fullFileAccessGranted();
// The same over explicit inputs, for tests.
bool fullFileAccessGranted(const QString& flatpakInfoPath, const QString& snapVariable);

// Opens the desktop's privacy settings (GNOME's, else KDE's) with a fixed argument list,
// never through a shell. The outcome is not reported.
void openPrivacySettings();

} // namespace zs
