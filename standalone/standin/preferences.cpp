#include "standin/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "standin/host.h"
#include "standin/modules.h"
#include "standin/unique_file.h"

namespace standin {

namespace {

const char kFileName[] = "preferences.ini";
const char kHeader[] = "# Velmora stand-in host preferences\n";

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Names that would not read back as themselves from the file.
bool ValidSection(const std::string& s) {
    return !s.empty() && s.find_first_of("]\r\n") == std::string::npos;
}
// A key may not contain '=' because a line is split at its first one: key "a=b" set to 1 would
// read back as key "a" with the text "b=1". A leading '[', '#' or ';' would turn the line into a
// header or a comment.
bool ValidKey(const std::string& k) {
    return !k.empty() && k.find_first_of("=\r\n") == std::string::npos && k[0] != '[' &&
           k[0] != '#' && k[0] != ';';
}

bool ParseLong(const std::string& text, A_long* value) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    // strtoll would skip leading blanks and accept a '+'; this check refuses both, so a value has
    // to begin with '-' or a digit.
    if (!(*begin == '-' || (*begin >= '0' && *begin <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (errno != 0 || *end != '\0' || end == begin) return false;
    // long long is wider than A_long's accepted range, so 2147483648 parses without an error and
    // has to be refused here.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<A_long>(v);
    return true;
}

// What the file holds now, read afresh.
struct FileState {
    bool exists = false;
    std::string text;
    unsigned mode = 0;       // its permission bits, which a rewrite keeps
    std::string unreadable;  // why it could not be read; empty when it was
};

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#if defined(_WIN32)
constexpr unsigned kCreateMode = _S_IREAD | _S_IWRITE;
bool KeepMode(int, const FileState&) { return true; }
int SyncToDisk(int fd) { return _commit(fd); }
// rename() does not replace an existing file on Windows.
bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Paths may start with a drive or a share and use either separator. A
// prefix that cannot be made may still exist (a share's root); the last
// check decides.
bool MakeDirectories(const std::string& path) {
    // Tries each prefix that ends before a separator, then the whole path: "C:\a\b" gives "C:",
    // which is skipped as a drive, then "C:\a" and "C:\a\b". Starting at 1 keeps a leading
    // separator from producing an empty prefix.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        const std::string partial = path.substr(0, i);
        if (partial.back() == ':' || IsDirectory(partial)) continue;
        _mkdir(partial.c_str());
    }
    return IsDirectory(path);
}
#else
// A new file is the user's alone; a rewritten one keeps the bits it had.
constexpr unsigned kCreateMode = 0600;
bool KeepMode(int fd, const FileState& state) {
    return !state.exists || fchmod(fd, static_cast<mode_t>(state.mode)) == 0;
}
int SyncToDisk(int fd) { return fsync(fd); }
bool RenameOver(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

// Creates the missing folders from the top down, open to the user alone; folders that exist keep
// their mode. Empty parts are skipped, so doubled or trailing slashes do no harm.
bool MakeDirectories(const std::string& path) {
    std::string partial;
    std::istringstream parts(path);
    if (!path.empty() && path[0] == '/') partial = "/";
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        partial += part;
        // EEXIST is also reported when a plain file has that name, which is why the result is
        // checked with IsDirectory at the end.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        partial += '/';
    }
    return IsDirectory(path);
}
#endif

// write may accept fewer bytes than it was given, so the loop goes on from what has been written.
// A call interrupted by a signal is simply repeated.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Fills in a FileState and leaves the judgement to the caller. stat follows links, so a link to a
// regular file is read like the file itself.
FileState ReadFileState(const std::string& path) {
    FileState state;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // No file yet: nothing has been set.
        if (errno != ENOENT && errno != ENOTDIR) state.unreadable = std::strerror(errno);
        return state;
    }
    state.exists = true;
    state.mode = static_cast<unsigned>(st.st_mode) & 07777u;
    // Tested before opening, since opening a pipe for reading could block until something writes
    // to it.
    if (!S_ISREG(st.st_mode)) {
        state.unreadable = "not a regular file";
        return state;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        state.unreadable = std::strerror(errno);
        return state;
    }
    std::ostringstream content;
    content << in.rdbuf();
    state.text = content.str();
    return state;
}

struct Parsed {
    Preferences::Values values;
    std::string problem;  // empty when every line reads
    int line = 0;         // the damaged line's number
};

// Splits a line into its key and value text; false for a line of no key
// (blank, a comment, a section header).
bool KeyLine(std::string line, std::string* key) {
    // The line is a copy, so dropping the carriage return here does not change the caller's text.
    // The split at the first '=' matches Parse, so both find the same key.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') return false;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = line.substr(0, eq);
    return true;
}

// The section a header line opens; false for any other line.
bool SectionLine(std::string line, std::string* section) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Three characters is the shortest header with a name, such as "[a]"; "[]" is not one.
    if (line.size() < 3 || line[0] != '[' || line.back() != ']') return false;
    *section = line.substr(1, line.size() - 2);
    return true;
}

// Stops at the first damaged line, which leaves parsed.line at that line's number, counted from 1.
// Values read before it stay in the result, so callers must look at problem before using them. A
// key given twice in a section takes its later value, and a section without keys does not appear
// at all.
Parsed Parse(const std::string& text) {
    Parsed parsed;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    std::string& problem = parsed.problem;
    while (problem.empty() && std::getline(lines, line)) {
        ++parsed.line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                problem = "malformed section header";
            } else {
                section = line.substr(1, line.size() - 2);
                // Catches a name that itself contains ']', as in "[a]b]", which the test of the
                // last character lets through.
                if (!ValidSection(section)) problem = "malformed section header";
            }
            continue;
        }
        const size_t eq = line.find('=');
        A_long value = 0;
        // Also covers the lines before the first header, where section is still empty.
        if (section.empty()) {
            problem = "value outside any section";
        } else if (eq == std::string::npos || eq == 0) {
            problem = "expected key=value";
        } else if (!ParseLong(line.substr(eq + 1), &value)) {
            problem = "value is not a 32-bit integer";
        } else {
            parsed.values[section][line.substr(0, eq)] = value;
        }
    }
    return parsed;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends every line with a newline, so a file whose last line had none gains one when it is
// rewritten.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The file's text with one value set: its line replaced where the key is,
// else added at the end of its section, else in a new section at the end.
// Every other line (comments, other sections, their order) stays.
std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      A_long value) {
    std::vector<std::string> lines = Lines(text);
    // Lines added end as the file's first line does.
    const std::string end = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r' ? "\r"
                                                                                           : "";
    const std::string entry = key + "=" + std::to_string(value);
    std::string current, name;
    bool replaced = false;
    size_t section_end = std::string::npos;  // after the section's last key
    for (size_t i = 0; i < lines.size(); ++i) {
        if (SectionLine(lines[i], &name)) {
            current = name;
            if (current == section) section_end = i + 1;
        } else if (current == section && KeyLine(lines[i], &name)) {
            section_end = i + 1;
            if (name == key) {
                const bool crlf = !lines[i].empty() && lines[i].back() == '\r';
                lines[i] = entry + (crlf ? "\r" : "");
                replaced = true;
            }
        }
    }
    if (!replaced && section_end != std::string::npos) {
        lines.insert(lines.begin() + long(section_end), entry + end);
    } else if (!replaced) {
        lines.push_back("[" + section + "]" + end);
        lines.push_back(entry + end);
    }
    return Joined(lines);
}

// The file's text without a section's header and lines.
std::string WithoutSection(const std::string& text, const std::string& section) {
    std::vector<std::string> kept;
    std::string name;
    bool inside = false;
    for (const std::string& line : Lines(text)) {
        // Changes only at header lines, so comments and blank lines up to the next header go with
        // the section, and lines before the first header stay. A section that appears twice is
        // removed in both places.
        if (SectionLine(line, &name)) inside = name == section;
        if (!inside) kept.push_back(line);
    }
    return Joined(kept);
}

}  // namespace

Preferences::Preferences(Host& host) : host_(host), blob_{&host} {}

std::string Preferences::Directory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return DirectoryLocked();
}

// Returns an empty string when neither an override nor the environment names a folder; callers
// then treat the preferences as having no file.
std::string Preferences::DirectoryLocked() const {
    if (!directory_override_.empty()) return directory_override_;
#if defined(_WIN32)
    // Where Windows programs keep their per-user settings.
    const std::string appdata = Env("APPDATA");
    return appdata.empty() ? "" : appdata + "\\velmora";
#else
    // The XDG rules: a relative XDG_CONFIG_HOME is to be ignored.
    const std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg + "/velmora";
    const std::string home = Env("HOME");
    if (!home.empty()) return home + "/.config/velmora";
    return "";
#endif
}

// Directory() takes mutex_, which is not recursive, so code that already holds the lock builds the
// path from DirectoryLocked() instead.
std::string Preferences::FilePath() const {
    const std::string dir = Directory();
    return dir.empty() ? "" : dir + "/" + kFileName;
}

void Preferences::SetDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(mutex_);
    directory_override_ = directory;
    // Makes the next access load from the new folder; nothing is read here.
    loaded_ = false;
    values_.clear();
}

void Preferences::LoadLocked() {
    if (loaded_) return;
    // Set before the attempt, so a file that fails to load is reported once and not again at each
    // access, until SetDirectory resets it.
    loaded_ = true;
    values_.clear();
    problem_.clear();
    const std::string dir = DirectoryLocked();
    if (dir.empty()) {
        host_.Log("preferences: no configuration folder; preferences last only for this run");
        return;
    }
    const std::string path = dir + "/" + kFileName;
    const FileState state = ReadFileState(path);
    if (!state.unreadable.empty()) {
        problem_ = "cannot be read (" + state.unreadable + ")";
        host_.Log("preferences: cannot read " + path + ": " + state.unreadable);
        host_.ShowUser("Preferences file " + path + " cannot be read (" + state.unreadable +
                       "); starting from empty preferences.");
        return;
    }
    // A missing file arrives here as empty text, which parses to no values and no problem.
    Parsed parsed = Parse(state.text);
    if (!parsed.problem.empty()) {
        const std::string number = std::to_string(parsed.line);
        problem_ = "line " + number + " is damaged (" + parsed.problem + ")";
        host_.Log("preferences: " + path + " line " + number + ": " + parsed.problem +
                  "; the file is ignored");
        host_.ShowUser("Preferences file " + path + " line " + number + " is damaged (" +
                       parsed.problem + "); starting from empty preferences.");
        return;
    }
    values_ = std::move(parsed.values);
}

bool Preferences::Exists(const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
    auto s = values_.find(section);
    return s != values_.end() && s->second.count(key) != 0;
}

A_long Preferences::GetLong(const std::string& section, const std::string& key, A_long dephault) {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
    auto s = values_.find(section);
    if (s == values_.end()) return dephault;
    auto k = s->second.find(key);
    return k == s->second.end() ? dephault : k->second;
}

A_Err Preferences::SetLong(const std::string& section, const std::string& key, A_long value) {
    if (!ValidSection(section) || !ValidKey(key)) return A_Err_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
    write_failure_.clear();
    const bool written =
        WriteLocked([&](const std::string& text) { return WithValue(text, section, key, value); },
                    &write_failure_);
    if (!written) {
        host_.Log("preferences: " + DirectoryLocked() + "/" + kFileName +
                  " not saved: " + write_failure_);
        return A_Err_GENERIC;
    }
    return A_Err_NONE;
}

std::string Preferences::TakeWriteFailure() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string why;
    // Hands the message over and leaves an empty one, so each failure is reported once.
    why.swap(write_failure_);
    return why;
}

Preferences::Values Preferences::All() {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
    return values_;
}

std::string Preferences::Problem() {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
    return problem_;
}

bool Preferences::RemoveSection(const std::string& section, std::string* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
    return WriteLocked([&](const std::string& text) { return WithoutSection(text, section); }, why);
}

// Runs under mutex_. `edit` receives the file's current text, or just the header comment when
// there is no file, and returns the full new text. Each failure before the rename leaves the file
// and values_ as they were.
bool Preferences::WriteLocked(const std::function<std::string(const std::string&)>& edit,
                              std::string* why) {
    const std::string dir = DirectoryLocked();
    if (dir.empty()) {
        *why = "no configuration folder";
        return false;
    }
    const std::string path = dir + "/" + kFileName;
    // The file as it is now, not as it was first read: another process may
    // have written its own sections since.
    const FileState state = ReadFileState(path);
    if (!state.unreadable.empty()) {
        *why = "cannot be read (" + state.unreadable + "); the file is left as it is";
        return false;
    }
    const Parsed before = Parse(state.text);
    if (!before.problem.empty()) {
        // Rewriting it from what could be read would lose the rest.
        *why = "line " + std::to_string(before.line) + " is damaged (" + before.problem +
               "); the file is left as it is";
        return false;
    }
    const std::string text = edit(state.exists ? state.text : std::string(kHeader));
    Parsed after = Parse(text);
    // Nothing to write, but values_ is still refreshed, because the file may hold values another
    // process has saved since the last read.
    if (state.exists && text == state.text) {
        values_ = std::move(after.values);
        return true;
    }
    if (!MakeDirectories(dir)) {
        *why = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }

    // A reader, or a crash half-way, sees the old file or the new one, never
    // a mixture: the new content goes to a temporary file in the same folder
    // and replaces the old one by a rename.
    std::string temp;
    // The same folder means the same file system, which a rename needs in order to replace the
    // file in one step.
    const int fd = CreateUniqueFile(dir + "/." + kFileName + ".", ".tmp", kCreateMode, &temp);
    if (fd < 0) {
        *why = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
        return false;
    }
    // The order matters: the permission bits are set before any content is in the file, and the
    // data is flushed before the rename, so the final name does not come to stand for content that
    // has not reached the disk.
    bool ok = KeepMode(fd, state) && WriteAll(fd, text) && SyncToDisk(fd) == 0;
    // Kept now because close and unlink may change errno before the message is built.
    int saved = ok ? 0 : errno;
    // close comes first in the condition, so the descriptor is released after a failed write too.
    // Its own error counts only if nothing failed earlier.
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Only a regular file (or a link to one) is replaced: a device or a pipe
    // put there meanwhile is not ours to remove.
    struct stat st {};
    if (ok && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        unlink(temp.c_str());
        *why = "cannot be written (not a regular file); the file is left as it is";
        return false;
    }
    if (ok && !RenameOver(temp, path)) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        *why = std::string("cannot write: ") + std::strerror(saved);
        unlink(temp.c_str());
        return false;
    }
    // Memory follows the disk only after the rename has succeeded.
    values_ = std::move(after.values);
    return true;
}

namespace {

// Accepts only the blob of the host that is current for this call; a null handle or another host's
// blob gives null, which the suite functions turn into A_Err_PARAMETER.
Preferences* PrefsOf(AEGP_PersistentBlobH blobH) {
    Host* host = Host::Current();
    if (!host || !blobH || blobH != host->Prefs().Blob()) return nullptr;
    return &host->Prefs();
}

A_Err GetApplicationBlob(AEGP_PersistentBlobH* blobPH) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    // A non-zero result from Enter is returned as the call's own error, before any argument is
    // looked at.
    if (PF_Err e = host->Enter("AEGP_GetApplicationBlob")) return e;
    if (!blobPH) return A_Err_PARAMETER;
    *blobPH = host->Prefs().BlobMissing() ? nullptr : host->Prefs().Blob();
    return A_Err_NONE;
}

A_Err DoesKeyExist(AEGP_PersistentBlobH blobH, const A_char* section_keyZ, const A_char* value_keyZ,
                   A_Boolean* existsPB) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (PF_Err e = host->Enter("AEGP_DoesKeyExist")) return e;
    Preferences* prefs = PrefsOf(blobH);
    // Checked before the call because building a std::string from a null pointer is undefined.
    if (!prefs || !section_keyZ || !value_keyZ || !existsPB) return A_Err_PARAMETER;
    *existsPB = prefs->Exists(section_keyZ, value_keyZ);
    return A_Err_NONE;
}

A_Err GetLong(AEGP_PersistentBlobH blobH, const A_char* section_keyZ, const A_char* value_keyZ,
              A_long defaultL, A_long* valuePL) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (PF_Err e = host->Enter("AEGP_GetLong")) return e;
    Preferences* prefs = PrefsOf(blobH);
    if (!prefs || !section_keyZ || !value_keyZ || !valuePL) return A_Err_PARAMETER;
    *valuePL = prefs->GetLong(section_keyZ, value_keyZ, defaultL);
    return A_Err_NONE;
}

A_Err SetLong(AEGP_PersistentBlobH blobH, const A_char* section_keyZ, const A_char* value_keyZ,
              A_long valueL) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (PF_Err e = host->Enter("AEGP_SetLong")) return e;
    Preferences* prefs = PrefsOf(blobH);
    if (!prefs || !section_keyZ || !value_keyZ) return A_Err_PARAMETER;
    const A_Err err = prefs->SetLong(section_keyZ, value_keyZ, valueL);
    // Logged for failures as well, with the error code the plug-in receives.
    host->Log(std::string("AEGP_SetLong [") + section_keyZ + "] " + value_keyZ + "=" +
              std::to_string(valueL) + " -> " + std::to_string(err));
    return err;
}

// Starts from a zeroed suite, so an entry that is not assigned here is null. The object lives at
// namespace scope because registration passes its address, not a copy.
const AEGP_PersistentDataSuite3 kPersistentDataSuite3 = [] {
    AEGP_PersistentDataSuite3 suite{};
    suite.AEGP_GetApplicationBlob = GetApplicationBlob;
    suite.AEGP_DoesKeyExist = DoesKeyExist;
    suite.AEGP_GetLong = GetLong;
    suite.AEGP_SetLong = SetLong;
    return suite;
}();

}  // namespace

void RegisterPreferenceSuite(Host& host) {
    host.RegisterSuite(kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion3,
                       &kPersistentDataSuite3);
}

}  // namespace standin
