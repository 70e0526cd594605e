// Links in fixture trees: folder and file symbolic links and hard links, made by the test.
#pragma once

#include <string>

#include "framework/cstring.h"

namespace ztest {

enum class LinkKind { Folder, File, Hard };

// Makes `link` a link of the given kind to `target`. False, with the reason in `why`, when the
// platform makes none. A made link is checked to exist: Wine's CreateSymbolicLinkW says it made
// a link and makes nothing, so under Wine the link is made on the host side instead (Wine shows
// a host link to a folder as a reparse point, as Windows shows a symbolic link).
bool MakeLink(LinkKind kind, const CString& link, const CString& target, std::string& why);

}  // namespace ztest
