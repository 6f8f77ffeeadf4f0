// Line records: walking them and listing them.
#pragma once

#include "memget.h"

// Reads one record header; 0 for the terminator (nothing more is read), else
// skips the rest of the record and returns its size (1 to 127). Throws
// TMemError when the record claims more bytes than remain.
int skipline(TMem* aMem);

// Lists one line record through the listing writer; 0 when it was listed,
// non-zero when it is malformed (what was written of the line stays).
int parseline(TMem* mSource, const TMem* mSymbol);
