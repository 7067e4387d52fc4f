/*
 * Builds the shared settings once, on first use; a set but empty environment variable leaves the
 * default in place.
 */
#include "shell/ShellSettings.h"

#include <cstdlib>

ShellSettings& ShellSettings::Current() {
    static ShellSettings settings = FromEnvironment();
    return settings;
}

ShellSettings ShellSettings::FromEnvironment() {
    ShellSettings s;
    if (const char* v = std::getenv(kPasswordEnv); v && *v)
        s.prefsPassword = v;
    if (const char* v = std::getenv(kSaltEnv); v && *v)
        s.prefsSalt = v;
    return s;
}
