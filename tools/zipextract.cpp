// zipextract [options] ARCHIVE DESTDIR: extracts an archive with TZipReader
// the way the viewer does (every entry, with its folders and attributes),
// answering the reader's questions from the options. One line per event on
// standard output, then "extracted N of M". Paths are printed and patterns
// taken with "/" (the reader's "\" works in patterns too).
// Exit status: 0 every selected entry extracted, 1 some not or a pattern that
// matches no entry, 2 an exception ended the run (a readable reason, its class
// and message on standard error) or the destination cannot take the files (the
// system's reason), 64 (EX_USAGE) a bad command line.
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/core/Strings.h"
#include "platform/core/Wildcard.h"
#include "platform/desktop/MessageBox.h"
#include "zip/ZipMessages.h"
#include "zip/ZipNames.h"
#include "zip/ZipReader.h"

namespace {

const char* const kUsage =
    "usage: zipextract [options] ARCHIVE DESTDIR\n"
    "Extracts every entry of ARCHIVE below DESTDIR, as the viewer does, and prints\n"
    "one line per event, then \"extracted N of M\".\n"
    "  -p PASSWORD  the answer to a password question\n"
    "  -o MODE      overwrite mode: prompt (default), always, never, newer, older\n"
    "  -a yes|no    the answer to the overwrite question and disk prompts (default yes)\n"
    "  -i PATTERN   extract only the entries matching PATTERN (repeatable)\n"
    "  -s MODE      sort mode: name, filename, dirname, date, csize, usize, rate, none (default)\n"
    "  -z MODE      incomplete archive: multi (default), bad, notazip\n"
    "  -b MODE      names of the other parts of a split set: standard (.z01, .z02,\n"
    "               ..., .zip; the default) or classic (.001, .002, ...)\n"
    "  -r           replace read-only files\n"
    "  -q           print only the last line\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "Exit status: 0 every selected entry extracted, 1 some were not or a pattern\n"
    "matched nothing, 2 the run ended early or DESTDIR cannot take the files (the\n"
    "reason on standard error), 64 a bad command line.\n";

struct Options {
    std::string Password;
    bool HavePassword = false;
    TUZOverwriteMode Overwrite = Prompt;
    bool AnswerYes = true;
    std::vector<std::string> Patterns;  // as given, with "/"
    TZipSortMode Sort = ByNone;
    TIncompleteZipMode Incomplete = izAssumeMulti;
    TBlockMode Blocks = bmStandard;
    bool ReplaceReadOnly = false;
    bool Quiet = false;
    std::string Archive;
    std::string DestDir;
};

// Compares whole names, case included, and takes the first match. On a miss out keeps its old
// value, so the caller has to look at the result to tell a bad word from the default.
template <class T>
bool Lookup(const char* value, std::initializer_list<std::pair<const char*, T>> table, T& out) {
    for (const auto& [name, v] : table) {
        if (std::strcmp(value, name) == 0) {
            out = v;
            return true;
        }
    }
    return false;
}

// The command line's verdict: run, stop with the status, or a usage error
// whose text names what was wrong.
struct ParseResult {
    // True only when ParseOptions got to its end. False with an empty Error means that help or the
    // version has been printed, and main leaves with Status without another word.
    bool Run = false;
    int Status = 0;
    std::string Error;
};

ParseResult UsageError(const std::string& text) { return {false, EX_USAGE, text}; }

// "\" and "/" both separate in a pattern; the reader matches with "\".
std::string ReaderPattern(std::string pattern) {
    std::replace(pattern.begin(), pattern.end(), '/', '\\');
    return pattern;
}

ParseResult ParseOptions(int argc, char** argv, Options& o) {
    std::vector<const char*> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (optionsEnded || a[0] != '-' || a[1] == '\0') {
            positional.push_back(a);
            continue;
        }
        const std::string arg = a;
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return {false, 0, ""};
        }
        if (arg == "--version") {
            std::printf("zipextract (Ombrel) %s\n", OMBREL_VERSION);
            return {false, 0, ""};
        }
        if (arg.size() != 2) return UsageError("unknown option '" + arg + "'");
        const char opt = a[1];
        if (opt == 'r' || opt == 'q') {
            (opt == 'r' ? o.ReplaceReadOnly : o.Quiet) = true;
            continue;
        }
        if (std::strchr("poaiszb", opt) == nullptr) return UsageError("unknown option '" + arg + "'");
        if (i + 1 >= argc) return UsageError("option " + arg + " needs a value");
        const char* v = argv[++i];
        bool ok = true;
        const char* choices = "";
        switch (opt) {
            case 'p':
                o.Password = v;
                o.HavePassword = true;
                break;
            case 'o':
                choices = "prompt, always, never, newer, older";
                ok = Lookup<TUZOverwriteMode>(
                    v, {{"prompt", Prompt}, {"always", Always}, {"never", Never}, {"newer", ifNewer}, {"older", ifOlder}},
                    o.Overwrite);
                break;
            case 'a':
                choices = "yes, no";
                ok = Lookup<bool>(v, {{"yes", true}, {"no", false}}, o.AnswerYes);
                break;
            case 'i':
                o.Patterns.push_back(v);
                break;
            case 's':
                choices = "name, filename, dirname, date, csize, usize, rate, none";
                ok = Lookup<TZipSortMode>(v,
                                          {{"name", ByName}, {"filename", ByFileName}, {"dirname", ByDirectoryName},
                                           {"date", ByDate}, {"csize", ByCompressedSize},
                                           {"usize", ByUnCompressedSize}, {"rate", ByRate}, {"none", ByNone}},
                                          o.Sort);
                break;
            case 'z':
                choices = "multi, bad, notazip";
                ok = Lookup<TIncompleteZipMode>(
                    v, {{"multi", izAssumeMulti}, {"bad", izAssumeBad}, {"notazip", izAssumeNotAZip}}, o.Incomplete);
                break;
            case 'b':
                choices = "standard, classic";
                ok = Lookup<TBlockMode>(v, {{"standard", bmStandard}, {"classic", bmClassic}}, o.Blocks);
                break;
        }
        if (!ok) return UsageError("bad value '" + std::string(v) + "' for " + arg + " (one of: " + choices + ")");
    }
    if (positional.size() != 2)
        return UsageError(positional.size() < 2 ? "ARCHIVE and DESTDIR are needed" : "too many arguments");
    o.Archive = positional[0];
    o.DestDir = positional[1];
    return {true, 0, ""};
}

// The reason of a skip in words (the event's name for scripts is the
// reader's own).
const char* SkipReasonWords(TSkipReason r) {
    static const char* const words[] = {
        "the password is wrong",
        "a file of that name exists and is kept",
        "the archive's data for it cannot be read",
        "the output file cannot be created (a folder or a read-only file of that name, or no permission)",
        "it is excluded",
        "its archive bit is not set",
        "there is no file to freshen",
        "skipped when the extraction started",
        "its data overlaps another entry's (a damaged or deliberately crafted archive)",
    };
    return static_cast<unsigned>(r) < sizeof words / sizeof words[0] ? words[r] : "skipped";
}

// The compression methods a reader may meet without a decoder here.
std::string MethodName(unsigned method) {
    static const std::pair<unsigned, const char*> names[] = {
        {7, "tokenizing"}, {9, "Deflate64"}, {10, "PKWARE DCL Implode"}, {12, "BZIP2"}, {14, "LZMA"},
        {16, "IBM z/OS CMPSC"}, {18, "IBM TERSE"}, {19, "IBM LZ77"}, {93, "Zstandard"}, {94, "MP3"},
        {95, "XZ"}, {96, "JPEG"}, {97, "WavPack"}, {98, "PPMd"}};
    // The number stays in the text even when the name is known: 93 gives "Zstandard (method 93)",
    // an unlisted 200 gives "method 200".
    for (const auto& [number, name] : names)
        if (number == method) return std::string(name) + " (method " + std::to_string(method) + ")";
    return "method " + std::to_string(method);
}

// The reason of a failed output file or folder, from the system's error
// number that the reader kept.
std::string OutputReason(int error) {
    if (error == EEXIST) return "every temporary name tried in its folder is taken";
    if (error == ELOOP) return "a link stands in its folder's path";
    return std::strerror(error);
}

// The reader's "\" paths as a Linux user writes them.
std::string Shown(std::string path) {
    // Works on a copy, so the string OnStartUnZip receives by reference from the reader keeps its
    // "\".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The split part that the reader asked for last: an open error names it.
struct SplitPart {
    std::string Name;
    int Number = 0;
};

// The exception that ended the run, in words a user knows. Failures of an
// entry's data or output name the entry (its path in the archive) or the
// file written (Output, its output name).
std::string RunFailure(const Exception& e, const Options& o, const SplitPart& part, const TZipReader& reader,
                       const std::string& Output) {
    const std::string cls = e.ClassName();
    const TZipHeaderInfo* entry = reader.CurrentEntry();
    const std::string path = entry ? Shown(StoredEntryName(*entry)) : std::string();
    if (cls == "EFOpenError" && !part.Name.empty())
        return "cannot open " + Shown(part.Name) + ", part " + std::to_string(part.Number) + " of the split archive " +
               o.Archive;
    if (cls == "ECantWriteUCF") {
        const int error = reader.OutputErrorCode();
        return "cannot write " + Output + (error != 0 ? ": " + OutputReason(error) : std::string());
    }
    if (!path.empty() && (cls == "EZCompressionError" || cls == "EZLibError"))
        return "the data of " + path + " cannot be decoded";
    if (!path.empty() && cls == "EFatalUnzipError") return "the archive ends inside the data of " + path;
    if (cls == "EFOpenError") return "cannot open the archive " + o.Archive;
    if (cls == "EFCreateError") return "cannot create a file or folder below " + o.DestDir;
    if (cls == "EBadZipFile") return o.Archive + " is not a valid ZIP archive";
    if (cls == "EIncompleteZip")
        return o.Archive + " has no end-of-central-directory record: not a ZIP archive, or one part of a split or "
                           "multi-disk set (see -z)";
    return "the extraction stopped";
}

// Why DESTDIR cannot take the files, in the system's words; empty when it
// can. The reader has tried to make it: where it is still missing, the first
// folder on its way that cannot be made tells why.
std::string DestinationProblem(const std::string& dest) {
    const std::string path = dest.empty() ? std::string(".") : ToPosixPath(dest);
    struct stat st;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
            continue;
        }
        if (errno != ENOENT || mkdir(part.c_str(), 0777) != 0) return std::strerror(errno);
    }
    return access(path.c_str(), W_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
}

// Whether a pattern matches an entry, as the reader's selection decides it.
bool PatternMatches(const TZipReader& reader, const std::string& lowerPattern, int index) {
    return IsMatch(lowerPattern, LowerCase(reader.EntryStoredName(index)));
}

// Event lines go to a large stdio buffer: they must not cost more than the
// extraction they report.
void Line(const Options& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Adds the line end itself, so formats carry none. With -q nothing is written, but the caller's
// arguments are still evaluated.
void Line(const Options& o, const char* fmt, ...) {
    if (o.Quiet) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
    std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const ParseResult parsed = ParseOptions(argc, argv, o);
    if (!parsed.Run) {
        if (!parsed.Error.empty())
            std::fprintf(stderr, "zipextract: %s\nTry 'zipextract --help' for more information.\n",
                         parsed.Error.c_str());
        return parsed.Status;
    }
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    TZipReader reader(nullptr);
    reader.DoAll = o.Patterns.empty();
    for (const auto& p : o.Patterns) reader.FilesList().Add(ReaderPattern(p));
    reader.RecreateDirs = true;
    reader.RetainAttributes = true;
    reader.OverwriteMode = o.Overwrite;
    reader.SortMode = o.Sort;
    reader.IncompleteZipMode = o.Incomplete;
    reader.BlockMode = o.Blocks;
    reader.ReplaceReadOnly = o.ReplaceReadOnly;

    // The destination is checked once the archive is read and the reader has
    // made the folder: one reason for the run, not one guess per entry.
    int selected = 0;
    std::string destProblem;
    int unmatched = 0;  // patterns that match no entry
    reader.OnStartUnZipInfo = [&](TObject*, int numFiles, int64_t totalBytes, bool& stopNow) {
        selected = numFiles;
        destProblem = DestinationProblem(o.DestDir);
        if (!destProblem.empty()) {
            stopNow = true;
            return;
        }
        for (const auto& p : o.Patterns) {
            const std::string lower = LowerCase(ReaderPattern(p));
            int i = 0;
            while (i < reader.EntryCount() && !PatternMatches(reader, lower, i)) ++i;
            if (i < reader.EntryCount()) continue;
            ++unmatched;
            std::fflush(stdout);
            std::fprintf(stderr, "zipextract: no entry matches '%s'\n", p.c_str());
        }
        Line(o, "selected %d entries, %lld bytes", numFiles, static_cast<long long>(totalBytes));
    };
    std::string current;  // the entry being extracted
    reader.OnStartUnZip = [&](TObject*, int index, std::string& name, bool&) {
        current = Shown(name);
        Line(o, "start %d %s", index, current.c_str());
    };
    reader.OnEndUnZip = [&](TObject*, int index, const std::string& name) {
        Line(o, "end %d %s", index, Shown(name).c_str());
    };
    reader.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& name, int index, bool&) {
        const TZipHeaderInfo* entry = reader.CurrentEntry();
        const bool nameless = reason == srCreateError && entry != nullptr && !IsUndecodedName(*entry) &&
                              !IsFolderEntry(*entry) && OutputFileName(*entry).empty();
        std::string words = nameless ? "its name leaves no file name to write it under" : SkipReasonWords(reason);
        if (!nameless && reason == srCreateError && reader.OutputErrorCode() != 0)
            words = "it cannot be created: " + OutputReason(reader.OutputErrorCode());
        Line(o, "skip %d %s %s: %s", index, SkipReasonName(reason), Shown(name).c_str(), words.c_str());
    };
    // After a size that does not fit, the CRC-32 is that of the bytes
    // written, and the line says over how many.
    int sizeFailed = -1;        // the entry whose size did not fit
    int64_t sizeFailedOut = 0;  // the bytes written of it
    reader.OnBadCRC = [&](TObject*, uint32_t calc, uint32_t stored, int index) {
        if (index == sizeFailed)
            Line(o, "badcrc %d computed %08x stored %08x (of the %lld bytes written)", index, calc, stored,
                 static_cast<long long>(sizeFailedOut));
        else
            Line(o, "badcrc %d computed %08x stored %08x", index, calc, stored);
        sizeFailed = -1;
    };
    reader.OnBadSize = [&](TObject*, int index, bool tooLong, int64_t bytesOut, int64_t declared) {
        sizeFailed = index;
        sizeFailedOut = bytesOut;
        if (tooLong)
            Line(o, "badsize %d too long: more than the %lld bytes declared", index, static_cast<long long>(declared));
        else
            Line(o, "badsize %d too short: %lld of the %lld bytes declared", index, static_cast<long long>(bytesOut),
                 static_cast<long long>(declared));
    };
    // The reader tries its own password (empty) first; the password option
    // is then offered once, and the reader gives up when the answer is the
    // password it already tried. The line names the entry's path.
    reader.OnBadPassword = [&](TObject*, int index, std::string& password) {
        const TZipHeaderInfo* entry = reader.CurrentEntry();
        Line(o, "badpassword %d %s", index, entry ? Shown(StoredEntryName(*entry)).c_str() : "");
        if (o.HavePassword) password = o.Password;
    };
    reader.OnHandleMessage = [&](TObject*, int id, const std::string& msg1, const std::string& msg2, uint32_t flags,
                                 int& answer) {
        std::string detail;
        if (id == kMsgUnknownMethod && reader.CurrentEntry())
            detail = ": " + MethodName(reader.CurrentEntry()->ActualMethod()) + " in " + current;
        Line(o, "message %d %s: %s%s", id, msg2.c_str(), msg1.c_str(), detail.c_str());
        if ((flags & 0xF) == MB_YESNO)
            answer = o.AnswerYes ? IDYES : IDNO;
        else if ((flags & 0xF) == MB_OKCANCEL)
            answer = o.AnswerYes ? IDOK : IDCANCEL;
        else
            answer = IDOK;
    };

    SplitPart part;
    reader.OnFileNameForSplitPart = [&](TObject* sender, std::string& name, int number, TSplitPartType type) {
        reader.DefaultFileNameForSplitPart(sender, name, number, type);
        part = {name, number};
    };

    int extracted = 0;
    reader.OnUnZipComplete = [&](TObject*, int fileCount) { extracted = fileCount; };
    int status = 0;
    try {
        reader.SetZipName(o.Archive);
        reader.SetDestDir(o.DestDir);
        reader.ExtractFiles();
        status = extracted == selected && unmatched == 0 ? 0 : 1;
        if (!destProblem.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "zipextract: cannot extract into %s: %s\n", o.DestDir.c_str(), destProblem.c_str());
            status = 2;
        }
    } catch (const Exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "zipextract: %s (%s: %s)\n", RunFailure(e, o, part, reader, current).c_str(), e.ClassName(),
                     e.Message().c_str());
        status = 2;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("zipextract: out of memory\n", stderr);
        status = 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "zipextract: the extraction stopped (%s)\n", e.what());
        status = 2;
    }
    std::printf("extracted %d of %d\n", extracted, selected);
    std::fflush(stdout);
    return status;
}
