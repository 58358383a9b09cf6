#pragma once
// The support layer's own log file. Its path is OFX_PLUGIN_LOGFILE when set, else "ofxTestLog.txt" in the
// temporary folder (TMPDIR, else /tmp). The file is created lazily, owner-only, never through a symlink, and
// appended to line by line; a file that cannot be opened silently disables the log.

#include <string>

namespace OFX::Log {

// Replaces the file name; the next line opens the new file.
void setFileName(const std::string& fileName);
std::string getFileName();

// One line, printf-style. error()/warning() write only when condition is true.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warning(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Closes the file (it is reopened on the next line).
void close();

}  // namespace OFX::Log
