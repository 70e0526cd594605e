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

// Makes `link` a symbolic link to `target` (a name relative to the link's folder, as `ln -s`
// takes it) on the host itself, the way a user of Wine makes one. Natively: symlink. Under Wine
// on 32-bit x86, whose own calls make no link, the Linux kernel is asked directly; elsewhere
// under Wine false, with the reason in `why`.
bool MakeHostFileLink(const CString& link, const std::string& target, std::string& why);
// What the host says of the entry `path` itself, not of what it leads to: its link text, or
// "" when it is no symbolic link (or cannot be asked; `why` then says so).
std::string HostLinkText(const CString& path, std::string& why);

}  // namespace ztest
