#include "standin/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "standin/host.h"
#include "standin/modules.h"

namespace standin {

namespace {

const char kFileName[] = "preferences.ini";
const char kHeader[] = "# Velmora stand-in host preferences\n";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Names that would not read back as themselves from the file.
bool ValidSection(const std::string& s) {
    return !s.empty() && s.find_first_of("]\r\n") == std::string::npos;
}
bool ValidKey(const std::string& k) {
    return !k.empty() && k.find_first_of("=\r\n") == std::string::npos && k[0] != '[' &&
           k[0] != '#' && k[0] != ';';
}

bool ParseLong(const std::string& text, A_long* value) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    if (!(*begin == '-' || (*begin >= '0' && *begin <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (errno != 0 || *end != '\0' || end == begin) return false;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<A_long>(v);
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#if defined(_WIN32)
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;
int SyncToDisk(int fd) { return _commit(fd); }
// rename() does not replace an existing file on Windows.
bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Paths may start with a drive or a share and use either separator. A
// prefix that cannot be made may still exist (a share's root); the last
// check decides.
bool MakeDirectories(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        const std::string partial = path.substr(0, i);
        if (partial.back() == ':' || IsDirectory(partial)) continue;
        _mkdir(partial.c_str());
    }
    return IsDirectory(path);
}
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr int kCreateMode = 0600;
int SyncToDisk(int fd) { return fsync(fd); }
bool RenameOver(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool MakeDirectories(const std::string& path) {
    std::string partial;
    std::istringstream parts(path);
    if (!path.empty() && path[0] == '/') partial = "/";
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        partial += part;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        partial += '/';
    }
    return IsDirectory(path);
}
#endif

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

std::atomic<unsigned> g_temp_counter{0};

}  // namespace

Preferences::Preferences(Host& host) : host_(host), blob_{&host} {}

std::string Preferences::Directory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return DirectoryLocked();
}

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

std::string Preferences::FilePath() const {
    const std::string dir = Directory();
    return dir.empty() ? "" : dir + "/" + kFileName;
}

void Preferences::SetDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(mutex_);
    directory_override_ = directory;
    loaded_ = false;
    values_.clear();
}

void Preferences::LoadLocked() {
    if (loaded_) return;
    loaded_ = true;
    values_.clear();
    problem_.clear();
    const std::string dir = DirectoryLocked();
    if (dir.empty()) {
        host_.Log("preferences: no configuration folder; preferences last only for this run");
        return;
    }
    const std::string path = dir + "/" + kFileName;
    auto unreadable = [&](const std::string& why) {
        problem_ = "cannot be read (" + why + ")";
        host_.Log("preferences: cannot read " + path + ": " + why);
        host_.ShowUser("Preferences file " + path + " cannot be read (" + why +
                       "); starting from empty preferences.");
    };
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // No file yet: nothing has been set.
        if (errno != ENOENT && errno != ENOTDIR) unreadable(std::strerror(errno));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        unreadable("not a regular file");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        unreadable(std::strerror(errno));
        return;
    }
    std::ostringstream content;
    content << in.rdbuf();

    Values values;
    std::istringstream lines(content.str());
    std::string line;
    std::string section;
    int number = 0;
    std::string problem;
    while (problem.empty() && std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                problem = "malformed section header";
            } else {
                section = line.substr(1, line.size() - 2);
                if (!ValidSection(section)) problem = "malformed section header";
            }
            continue;
        }
        const size_t eq = line.find('=');
        A_long value = 0;
        if (section.empty()) {
            problem = "value outside any section";
        } else if (eq == std::string::npos || eq == 0) {
            problem = "expected key=value";
        } else if (!ParseLong(line.substr(eq + 1), &value)) {
            problem = "value is not a 32-bit integer";
        } else {
            values[section][line.substr(0, eq)] = value;
        }
    }
    if (!problem.empty()) {
        const std::string where = path + " line " + std::to_string(number);
        problem_ = "line " + std::to_string(number) + " is damaged (" + problem + ")";
        host_.Log("preferences: " + where + ": " + problem + "; the file is ignored");
        host_.ShowUser("Preferences file " + where + " is damaged (" + problem +
                       "); starting from empty preferences.");
        return;
    }
    values_ = std::move(values);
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
    Values updated = values_;
    updated[section][key] = value;
    std::string why;
    if (!WriteLocked(updated, &why)) {
        host_.Log("preferences: not saved: " + why);
        return A_Err_GENERIC;
    }
    values_ = std::move(updated);
    return A_Err_NONE;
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
    if (!problem_.empty()) {
        // Rewriting it from what could be read would lose the rest.
        *why = problem_ + "; the file is left as it is";
        return false;
    }
    if (values_.count(section) == 0) return true;
    Values updated = values_;
    updated.erase(section);
    if (!WriteLocked(updated, why)) return false;
    values_ = std::move(updated);
    return true;
}

bool Preferences::WriteLocked(const Values& values, std::string* why) const {
    const std::string dir = DirectoryLocked();
    if (dir.empty()) {
        *why = "no configuration folder";
        return false;
    }
    if (!MakeDirectories(dir)) {
        *why = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::string text = kHeader;
    for (const auto& s : values) {
        text += "[" + s.first + "]\n";
        for (const auto& k : s.second) text += k.first + "=" + std::to_string(k.second) + "\n";
    }

    const std::string path = dir + "/" + kFileName;
    // A reader, or a crash half-way, sees the old file or the new one, never
    // a mixture: the new content goes to a temporary file in the same folder
    // and replaces the old one by a rename.
    const std::string temp = dir + "/." + kFileName + ".tmp-" + std::to_string(getpid()) + "-" +
                             std::to_string(g_temp_counter++);
    const int fd = open(temp.c_str(), kCreateFlags, kCreateMode);
    if (fd < 0) {
        *why = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, text) && SyncToDisk(fd) == 0;
    const int saved = errno;
    ok = (close(fd) == 0) && ok;
    if (ok && !RenameOver(temp, path)) ok = false;
    if (!ok) {
        *why = "cannot write " + path + ": " + std::strerror(saved ? saved : errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

namespace {

Preferences* PrefsOf(AEGP_PersistentBlobH blobH) {
    Host* host = Host::Current();
    if (!host || !blobH || blobH != host->Prefs().Blob()) return nullptr;
    return &host->Prefs();
}

A_Err GetApplicationBlob(AEGP_PersistentBlobH* blobPH) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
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
    host->Log(std::string("AEGP_SetLong [") + section_keyZ + "] " + value_keyZ + "=" +
              std::to_string(valueL) + " -> " + std::to_string(err));
    return err;
}

const AEGP_PersistentDataSuite3 kPersistentDataSuite3 = {GetApplicationBlob, DoesKeyExist, GetLong,
                                                         SetLong};

}  // namespace

void RegisterPreferenceSuite(Host& host) {
    host.RegisterSuite(kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion3,
                       &kPersistentDataSuite3);
}

}  // namespace standin
