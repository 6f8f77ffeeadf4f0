// Line records: walking them and listing them.
#pragma once

#include "memget.h"

// Reads one record header; 0 for the terminator (nothing more is read), else
// skips the rest of the record and returns its size (1 to 127). Throws
// TMemError when the record claims more bytes than remain.
inline int skipline(TMem* aMem) {
    const int size = mget(aMem) & 0x7F;
    if (size == 0) {
        return 0;
    }
    msetsizelimit(aMem, static_cast<std::uint32_t>(size - 1));
    mskipsizelimit(aMem);
    return size;
}

// Lists one line record through the listing writer: the label, a tab, the
// instruction or directive with its operands, the comment after "\t\t;", and a
// newline. Returns 0 with mSource on the next record's header and no size limit
// in force, or -1 when the record is malformed: a refused prefix combination,
// an operand that cannot be formatted, a record too short for its kind, a
// symbol id beyond the table, or an instruction text with more "%s" than its
// kind carries operands for. What was written of a malformed line stays, with
// no newline; nothing of an instruction or directive is written before all of
// its operands have been read.
int parseline(TMem* mSource, const TMem* mSymbol);
