# Writes OUTPUT, a C++ source holding every file of PAGE_DIR as bytes and a
# table from URL path to file, for page_files.h. Run at build time, so an
# edited page file is compiled in again.
file(GLOB page_files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT page_files)
set(arrays "")
set(table "")
set(n 0)
foreach(name ${page_files})
  if(IS_DIRECTORY ${PAGE_DIR}/${name})
    continue()
  endif()
  file(READ ${PAGE_DIR}/${name} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "${name}: no content type for this kind of page file")
  endif()
  string(APPEND arrays "const unsigned char kFile${n}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"/${name}\", \"${type}\", kFile${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from ${PAGE_DIR} by embed_page.cmake.
#include \"page_files.h\"

#include <cstring>

namespace velmora_serve {

namespace {

${arrays}
const PageFile kFiles[] = {
${table}};

}  // namespace

const PageFile* FindPageFile(const std::string& path) {
    const std::string wanted = path == \"/\" ? \"/index.html\" : path;
    for (const PageFile& file : kFiles)
        if (wanted == file.path) return &file;
    return nullptr;
}

}  // namespace velmora_serve
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
