// NZynWeightedLinkTable: a sparse many-to-many relation with a weight on each pair, readable from both
// sides (row 0 lists the links of the first set's items, row 1 those of the second set's items).
#pragma once

#include "foundation/blockarray.h"

namespace zyn {

// One link of a list: the linked item of the other row and the weight. The table also keeps the position of
// the link's mirror (the link with the same weight in the other item's list), so that updating both sides
// needs no search and a pair added twice is paired one-to-one by occurrence.
struct NZynWeightedLink {
    NZynWeightedLink() = default;
    NZynWeightedLink(int index, double weight) : index(index), weight(weight) {}

    int GetMirror() const { return mirror; }

    int index = 0;

private:
    friend class NZynWeightedLinkTable;
    // Kept beside the index, so that a link takes 16 bytes.
    int mirror = 0;

public:
    double weight = 0.0;
};
static_assert(sizeof(NZynWeightedLink) == 16);

class NZynWeightedLinkTable {
public:
    using LinkList = NBlockArray<NZynWeightedLink>;

    // Negative counts count as 0.
    NZynWeightedLinkTable(int row0Count, int row1Count);
    ~NZynWeightedLinkTable();
    NZynWeightedLinkTable(const NZynWeightedLinkTable&) = delete;
    NZynWeightedLinkTable& operator=(const NZynWeightedLinkTable&) = delete;

    // Discards every list, then makes that many empty lists in each row. False when memory runs out (the
    // table is then empty).
    bool Init(int row0Count, int row1Count);
    // Deletes every list of row 0, the last first, then those of row 1.
    void Clear();

    // Appends (i1, w) to list i0 of row 0 and (i0, w) to list i1 of row 1. False, adding nothing, for an
    // index outside its row or when memory runs out.
    bool Add(int i0, int i1, double weight);

    // Lists of the row; 0 for a row other than 0 and 1.
    int GetListCount(int row) const;
    // Links of the list; 0 for a list that does not exist.
    int GetEntryCount(int row, int list) const;
    // The k-th link of the list, or null when it does not exist.
    NZynWeightedLink* GetEntry(int row, int list, int k);
    const NZynWeightedLink* GetEntry(int row, int list, int k) const;
    // Position of the first link of the list whose index is the key, or -1.
    int Find(int row, int list, int key) const;
    // Sum of the list's weights (of their absolute values when absolute); 0 for an empty or missing list.
    double SumWeights(int row, int list, bool absolute) const;
    // Divides every list of the row by its sum taken before the change (0 when the sum is 0), then takes the
    // absolute value when absolute; each link's mirror gets the same weight. Linear in the links. A link
    // whose index a caller changed so that it names no list gets its weight without a mirror update.
    void Normalise(int row, bool absolute);

private:
    static double ListSum(const LinkList& links, bool absolute);
    const LinkList* GetList(int row, int list) const;

    NBlockArray<LinkList*> rows[2];
};

}  // namespace zyn
