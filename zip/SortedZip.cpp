#include "zip/SortedZip.h"

#include <cmath>
#include <memory>

#include "platform/core/DateTime.h"
#include "platform/core/Strings.h"
#include "zip/ZipReader.h"

namespace {

// A date that is no calendar date (31 April) counts as the oldest.
TDateTime EntryDate(const TZipHeaderInfo& e) {
    TDateTime value;
    return TryFileDateToDateTime(static_cast<int32_t>(e.FDosDateTime), value) ? value : 0.0;
}

int EntryRate(const TZipHeaderInfo& e) { return CalcPercentage(e.CompressedSize(), e.UncompressedSize()); }

template <class T>
int ThreeWay(T a, T b) { return a > b ? 1 : a < b ? -1 : 0; }

}  // namespace

int CalcPercentage(int64_t part, int64_t total) {
    if (total <= 0) return 0;
    // nearbyint rounds an exact half to the even neighbour (the default mode).
    const double percent = std::nearbyint(static_cast<double>(part) * 100.0 / static_cast<double>(total));
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

// The list passes one of its items as item1 and the item being added or
// searched for as item2; below 0 puts item1 first. The size and date orders
// never answer 0, so equal values keep the order of adding.
int TSortedZip::CompareEntries(TObject* item1, TObject* item2) const {
    const auto& a = *static_cast<const TZipHeaderInfo*>(item1);
    const auto& b = *static_cast<const TZipHeaderInfo*>(item2);
    switch (FSortOrder) {
        case ByName: return CompareText(a.FFolder + a.FShortName, b.FFolder + b.FShortName);
        case ByFileName: return CompareText(a.FShortName, b.FShortName);
        case ByDirectoryName: return CompareText(a.FFolder, b.FFolder);
        case ByDate: return EntryDate(b) > EntryDate(a) ? 1 : -1;
        case ByCompressedSize: return b.CompressedSize() > a.CompressedSize() ? 1 : -1;
        case ByUnCompressedSize: return b.UncompressedSize() > a.UncompressedSize() ? 1 : -1;
        case ByRate: return EntryRate(b) - EntryRate(a);
        case ByNone:
        default: {
            const int disk = ThreeWay(a.StartDisk(), b.StartDisk());
            return disk != 0 ? disk : ThreeWay(a.LocalHeaderOffset(), b.LocalHeaderOffset());
        }
    }
}

// Any order but archive order is a list of its own, which owns no entries.
void TZipReader::ApplySortMode(TZipSortMode Mode) {
    FSortedList.reset();
    if (Mode != ByNone) {
        auto view = std::make_unique<TSortedZip>(dupAccept, false);
        view->FSortOrder = Mode;
        const int count = EntryCount();
        for (int i = 0; i < count; ++i) view->Add(FEntryList->Items(i));
        FSortedList = std::move(view);
    }
    SortMode = Mode;
}
