// The wildcard match of a pattern against a whole name: "*" any
// run of characters (backslashes included, so "*.txt" also matches inside
// folders), "?" any one character, "<...>" one character of a set of single
// characters and ranges "a-z" ("!" or "^" first negates the set), and any
// other character itself. The pattern "*" alone matches every name.
// Comparison is exact; callers fold case themselves.
#pragma once

#include <string>

bool IsMatch(const std::string& pattern, const std::string& name);
