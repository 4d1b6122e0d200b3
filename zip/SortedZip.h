// The entry lists of a loaded directory: a sorted object list whose
// comparison knows the eight sort orders.
#pragma once

#include "platform/core/ZipCntn.h"
#include "zip/ZipHeader.h"
#include "zip/ZipTypes.h"

class TSortedZip : public TSortedObjectList {
public:
    explicit TSortedZip(int duplicates, bool ownsObjects = true)
        : TSortedObjectList(duplicates, ownsObjects) {}
    int Compare(TObject* item1, TObject* item2) const override { return CompareEntries(item1, item2); }
    int CompareEntries(TObject* item1, TObject* item2) const;
    TZipHeaderInfo* Entry(int index) const { return static_cast<TZipHeaderInfo*>(Items(index)); }

    TZipSortMode FSortOrder = ByNone;
};

// The shared percentage routine: 0 for a total of 0 or less, else
// part * 100 / total rounded half to even, at most 100.
int CalcPercentage(int64_t part, int64_t total);
