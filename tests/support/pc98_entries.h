// PC-98 table entries for the tests that build tables: each address given as the triple it
// is stored as.
#pragma once

#include "formats/records.h"

namespace torvask {

// An entry whose IPL, start and end addresses are `ipl`, `start` and `end`; every other field
// zero.
inline Pc98PartitionEntry pc98EntryAt(const Pc98Chs& ipl, const Pc98Chs& start,
                                      const Pc98Chs& end) {
    Pc98PartitionEntry e;
    e.iplCyl = ipl.cylinder;
    e.iplHead = ipl.head;
    e.iplSect = ipl.sector;
    e.startCyl = start.cylinder;
    e.startHead = start.head;
    e.startSect = start.sector;
    e.endCyl = end.cylinder;
    e.endHead = end.head;
    e.endSect = end.sector;
    return e;
}

}  // namespace torvask
