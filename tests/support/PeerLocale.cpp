// The peers the tests run (unzip, zip, 7zz, bsdtar) and the shells they run
// in get the UTF-8 locale that every Debian machine has: in the POSIX locale
// UnZip writes a name's non-ASCII characters as "#Uxxxx". The test programs
// themselves never set a locale, so their own behaviour does not change.
// Linked into every test program, so it holds also when a test program is
// run by hand from a shell without LANG.
#include <cstdlib>

namespace {
const bool kPeerLocale = setenv("LC_ALL", "C.UTF-8", 1) == 0;
}  // namespace
