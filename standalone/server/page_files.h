// The page's files (HTML, CSS, JavaScript from standalone/server/page/),
// compiled into the command so that it serves nothing from disk.
#pragma once

#include <cstddef>
#include <string>

namespace velmora_serve {

struct PageFile {
    const char* path;  // "/app.js"; the page itself is "/index.html"
    const char* content_type;
    const unsigned char* data;
    size_t size;
};

// The file served at `path` ("/" is the page); null when there is none.
const PageFile* FindPageFile(const std::string& path);

}  // namespace velmora_serve
