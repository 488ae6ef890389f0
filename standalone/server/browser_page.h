// What `serve --open` hands the desktop's browser. The arguments of a
// process are readable by every user of the machine, so the browser is
// started on a file instead: a page that sends it on to the address with
// the one-time ticket, readable by this user alone.
#pragma once

#include <string>

#include "standin/unique_file.h"

namespace velmora_serve {

// The page, mode 0600, in a folder of its own, mode 0700, made under `base`
// with a name nobody can guess; neither is made through anything planted
// at its name. Removed with the object.
class BrowserPage {
public:
    // Throws CliError naming what could not be made.
    BrowserPage(const std::string& base, const std::string& url,
                const standin::NamePartSource& draw_part = standin::UnguessablePart);
    ~BrowserPage();
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string folder_, path_;
};

// Where the page's folder goes: the user's own runtime folder
// ($XDG_RUNTIME_DIR), else $TMPDIR, else /tmp.
std::string BrowserPageBase();

// The desktop's browser on `target`, started without a shell: the target
// is one argument whatever it holds. Failing to start one is said on
// standard error and is no reason to stop.
void OpenInBrowser(const std::string& target);

}  // namespace velmora_serve
