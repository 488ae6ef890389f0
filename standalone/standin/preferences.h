// Application preferences behind the Persistent Data Suite's application
// blob: sections of 32-bit integers, kept in a file in the user's
// configuration folder so that they last across runs.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "standin/handles.h"
#include "host/pf_suites.h"

namespace standin {

class Host;

class Preferences {
public:
    using Values = std::map<std::string, std::map<std::string, A_long>>;

    explicit Preferences(Host& host);

    // The folder the preferences file lives in: the override when one is
    // set, else $XDG_CONFIG_HOME/velmora, else ~/.config/velmora; empty when
    // none can be found (preferences then last only as long as the host).
    // On Windows: the override, else %APPDATA%\velmora.
    std::string Directory() const;
    std::string FilePath() const;  // empty with the folder
    // Points the preferences at another folder and forgets what was read.
    void SetDirectory(const std::string& directory);

    // The file is read on first use. A missing file holds no keys; an
    // unreadable or damaged one is reported and treated as empty.
    bool Exists(const std::string& section, const std::string& key);
    A_long GetLong(const std::string& section, const std::string& key, A_long dephault);
    // Stores the value and rewrites the file atomically (a temporary file
    // renamed over it), keeping every other line and the file's permission
    // bits. A file that cannot be read whole (damaged, not a regular file)
    // is left as it is. On failure nothing changes, the error is returned and
    // TakeWriteFailure() says why.
    A_Err SetLong(const std::string& section, const std::string& key, A_long value);
    // Why the last SetLong failed ("cannot write: No space left on device"),
    // once: empty after one that succeeded, or once taken.
    std::string TakeWriteFailure();

    AEGP_PersistentBlobH Blob() { return &blob_; }
    // A host whose preferences cannot be had: the blob call succeeds with
    // no blob.
    void SetBlobMissing(bool missing) { blob_missing_ = missing; }
    bool BlobMissing() const { return blob_missing_; }

    // Every section and key the file holds.
    Values All();
    // Why the file was not read (damaged, unreadable); empty when it was, or
    // when there is none.
    std::string Problem();
    // Removes the section and everything in it, rewriting the file as
    // SetLong does; every other line stays as it is. A damaged file is
    // left alone. False with the reason when it could not be done; true when
    // there was nothing to remove too.
    bool RemoveSection(const std::string& section, std::string* why);

private:
    std::string DirectoryLocked() const;
    void LoadLocked();
    // Rewrites the file as `edit` changes its current text, and takes what
    // the result holds as the values; false with the reason when the file is
    // not rewritten.
    bool WriteLocked(const std::function<std::string(const std::string&)>& edit, std::string* why);

    Host& host_;
    mutable std::mutex mutex_;
    std::string directory_override_;
    bool loaded_ = false;
    Values values_;
    std::string problem_;
    std::string write_failure_;
    _AEGP_PersistentBlob blob_;
    bool blob_missing_ = false;
};

}  // namespace standin
