#pragma once
// Run settings of the game that the shell reads: set once by the program's command line.

#include "shell/LanguageCode.h"

#include <optional>
#include <string>

namespace cloud {
class CloudConnection;
}

struct ShellSettings {
    /// Password and salt of the encrypted preference store. Their defaults are the game's fixed
    /// values: changing them makes existing encrypted preferences unreadable (kept aside, not lost).
    static constexpr const char* kDefaultPrefsPassword = "quexolaza";
    static constexpr const char* kDefaultPrefsSalt = "bombomboralinacuvo";
    /// Environment variables that override the defaults (the command line overrides both).
    static constexpr const char* kPasswordEnv = "BINGO_PREFS_PASSWORD";
    static constexpr const char* kSaltEnv = "BINGO_PREFS_SALT";

    std::string prefsPassword = kDefaultPrefsPassword;
    std::string prefsSalt = kDefaultPrefsSalt;
    /// Language for this run only (not stored); empty: the stored choice or the system's.
    std::optional<LanguageCode> languageOverride;
    /// The address the game was opened with (a deep link), empty when none.
    std::string launchUrl;
    /// Cloud address; `offline` runs without any cloud. Read by the cloud client.
    std::string cloudUrl;
    bool offline = false;
    /// The open connection to the cloud for this run (owned by main); null when none was opened.
    cloud::CloudConnection* cloud = nullptr;

    /// The settings of this run.
    static ShellSettings& Current();
    /// Defaults with the environment overrides applied.
    static ShellSettings FromEnvironment();
};
