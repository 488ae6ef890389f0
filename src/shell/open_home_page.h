// Opens a web page in the user's browser. Kept alone in its own translation
// unit: an executable that must not launch a browser (a test) links its own
// definition and the library's object is never pulled in.
#pragma once

// Fire and forget: whether a browser came up is not reported.
void OpenHomePage(const char* url);
