#pragma once
// Where large blocks of memory come from, and the advice that goes with
// them: the image model and the methods make no system call of their own.
//
// The peak buffers' memory: blocks of a page or more are carved from
// large regions that ask for huge pages, since fresh small pages cost more
// to fault in than the scaler spends computing; smaller blocks come from
// malloc. A region goes back to the system when its last block is released
// (the current one included: nothing is kept after a run). Handing out a
// block touches none of its memory: its pages are faulted in where it is
// first written, by whichever thread writes it.
// Under AddressSanitizer every block comes from malloc, so that a read past
// a row is caught.

#include <cstddef>

void* pagesAllocate(std::size_t bytes);  // null when memory runs out
// A block written whole as soon as it is made, on one thread: from malloc,
// whose small pages cost little to fault in, so that no huge page that
// rows share is faulted in there.
void* pagesAllocateTable(std::size_t bytes);
void pagesRelease(void* block);  // a block from either, or null

// Pages of their own for a block of `bytes` (zero-filled, as fresh pages
// are), asking for huge pages where the system offers them: a plane of
// hundreds of megabytes would otherwise spend much of its time in page
// faults. Null when the system has none left.
void* pagesMap(std::size_t bytes);
void pagesUnmap(void* block, std::size_t bytes);
// Whether a block from pagesMap is in memory, judged by its first, middle
// and last page: for a plane, written whole or not at all.
bool pagesResident(void* block, std::size_t bytes);

// Asks for huge pages under a block someone else allocated. The advice
// changes no byte, and covers whatever shares the block's first and last
// pages too.
void pagesAdviseHuge(void* block, std::size_t bytes);
