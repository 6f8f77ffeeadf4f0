// The page's one way into the WebAssembly module: each call puts its input
// into the module's memory, has the entry act on it and takes the results out
// as plain records (text as one character per byte, Latin-1), so that no other
// part of the page touches the module's memory. The entry's codes, limits and
// messages come with it, as constants.
"use strict";
/* exported korvelBridge */

// Resolves to the bridge once the module runs; rejects when the browser
// cannot run it.
async function korvelBridge() {
    const module = await korvelModule();

    // One character per byte, the byte's value as its code: a string of one
    // byte a character in the browser's memory, built a slice at a time (an
    // argument list has a limit).
    const KDECODE_SLICE = 32768;
    function latin1(bytes) {
        const parts = [];
        for (let at = 0; at < bytes.length; at += KDECODE_SLICE) {
            parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + KDECODE_SLICE)));
        }
        return parts.join("");
    }

    function copyout(pointer, size) {
        return module.HEAPU8.slice(pointer, pointer + size);
    }

    // Copies bytes to aAt, a room that a call of the module has just made: the
    // view of its memory is taken after the call, which may have grown it.
    function put(bytes, aAt) {
        module.HEAPU8.set(bytes, aAt);
    }

    // Reads bytes aStart to aEnd of a file into the module at the room that
    // aRoom makes for them (given their size), and lets the browser's copy go
    // at once (a transfer to no bytes frees it, where a browser might keep it
    // until it next collects): their size, or -1 once aStill says that the
    // module's room is no longer wanted.
    async function readslice(file, aStart, aEnd, aRoom, aStill) {
        const buffer = await file.slice(aStart, aEnd).arrayBuffer();
        const size = buffer.byteLength;
        if (aStill()) {
            put(new Uint8Array(buffer), aRoom(size));
        }
        buffer.transfer?.(0);
        return aStill() ? size : -1;
    }

    function cstring(pointer) {
        return latin1(copyout(pointer, module.HEAPU8.indexOf(0, pointer) - pointer));
    }

    // The records that the entry writes as JSON.
    const records = (pointer) => JSON.parse(cstring(pointer));

    const constants = records(module._kvconstants());
    const { KENCODE_OK, KENCODE_BAD_LIKE, KENCODE_NO_MEMORY, KRUN, KSYMBOL_FIELDS, KNOT_STOPPED, KPAGE_SIZE, KNEED_BYTES,
        KMAX_STRETCH } = constants;

    // The bytes where an image goes, until list takes them, and where they
    // stand.
    let room = null;
    let roomat = 0;
    // A large image opened from its file: the module keeps only the pages of
    // it that the listing reaches, and asks for others as it needs them
    // (fetch). paged is that file while it is the image opened.
    let paged = null;
    function putimage(bytes) {
        if (room !== bytes) {
            paged = null;
            roomat = module._kvimage(bytes.length);
            put(bytes, roomat);
            room = bytes;
        }
    }

    // Reads a file to where an image goes, a slice at a time, so that the
    // page never holds a copy of its bytes: a stand-in for them ({ length }),
    // which the calls here take as those bytes while nothing else has been
    // put there; null when something else was put there first. Each slice is
    // its own Blob read: a read from the file's stream can wait for ever in
    // Chromium when the stream is collected while the read is pending.
    const KREAD_SLICE = 1024 * 1024;
    async function read(file) {
        const held = { length: file.size };
        paged = null;
        roomat = module._kvimage(file.size);
        room = held;
        return await readinto(file, roomat, () => room === held) ? held : null;
    }

    // Reads a whole file to aAt, a room of its size that a call of the module
    // has just made: false once aStill says that the room is no longer
    // there.
    async function readinto(file, aAt, aStill) {
        for (let offset = 0; offset < file.size;) {
            const size = await readslice(file, offset, offset + KREAD_SLICE, () => aAt + offset, aStill);
            if (size < 0) {
                return false;
            }
            if (size === 0) {
                throw new Error("the file shrank while it was read");
            }
            offset += size;
        }
        return true;
    }

    // The bytes themselves of what read or putimage put where an image goes.
    const bytesof = (bytes) => (bytes instanceof Uint8Array ? bytes : copyout(roomat, bytes.length));

    // A line of text as bytes, for the entry's line functions: a character
    // that is no byte counts as one that is not a tab.
    function putline(text) {
        const at = module._kvline(text.length);
        for (let i = 0; i < text.length; ++i) {
            const code = text.charCodeAt(i);
            module.HEAPU8[at + i] = code > 0xff ? 0x3f : code;
        }
    }

    // The way a file opens ("tape", "find", "archive" or "image"), and the
    // name of its kind.
    function way(bytes) {
        putimage(bytes);
        return { way: cstring(module._kvway()), kind: cstring(module._kvkindname()) };
    }

    // The table's names of the image opened, and why nothing can be listed
    // (result not KSOURCE_OK).
    let ids = 0;
    function opened(result) {
        const names = latin1(copyout(module._kvnames(), module._kvnamessize())).split("\0");
        names.pop();
        ids = names.length;
        return { result, names, why: constants.KSOURCE_TEXTS[result] ?? "" };
    }

    // Opens an image for listing, as opened says. The module keeps the image,
    // and walk and lines list it.
    function list(bytes) {
        putimage(bytes);
        room = null;
        paged = null;
        return opened(module._kvlist());
    }

    // Puts the pages of the bytes that the module lacks there, read from the
    // file: false when another image was put there meanwhile. A read that
    // fails throws.
    async function fetch() {
        const file = paged;
        const lo = module._kvwantlo();
        const hi = module._kvwanthi();
        if (hi - lo > KMAX_STRETCH) {
            throw new Error("the listing asked for more of the image than it keeps");
        }
        for (let index = Math.floor(lo / KPAGE_SIZE); index * KPAGE_SIZE < hi; ++index) {
            if (module._kvhaspage(index)) {
                continue;
            }
            const start = index * KPAGE_SIZE;
            const size = Math.min(KPAGE_SIZE, file.size - start);
            const read = await readslice(file, start, start + size, (got) => module._kvpage(index, got),
                () => paged === file);
            if (read < 0) {
                return false;
            }
            if (read !== size) {
                throw new Error("the file changed since it was opened");
            }
        }
        return true;
    }

    // Opens a file's image, held in the file, as list does; null when another
    // was put there first.
    async function listfile(file) {
        room = null;
        module._kvpaged(file.size);
        paged = file;
        let result = module._kvscan();
        while (result === KNEED_BYTES) {
            if (!await fetch()) {
                return null;
            }
            result = module._kvscan();
        }
        return opened(result);
    }

    // Whether the image opened is held in its file.
    const ispaged = () => paged !== null;

    // Goes on through the listing opened, aRecords records at most: true
    // while more are left. Async for an image held in its file (null when
    // another was put there meanwhile).
    function walk(aRecords) {
        return module._kvwalk(aRecords) !== constants.KWALK_DONE;
    }

    async function walkfile(aRecords) {
        const file = paged;
        let result = module._kvwalk(aRecords);
        while (result === KNEED_BYTES) {
            if (paged !== file || !await fetch()) {
                return null;
            }
            result = module._kvwalk(aRecords);
        }
        return result !== constants.KWALK_DONE;
    }

    // Has the bytes of lines aFirst to aLast (not included) put into the
    // module, so that lines and count give them without waiting: false when
    // another image was put there meanwhile.
    async function hold(aFirst, aLast) {
        const file = paged;
        while (file !== null && !module._kvhold(aFirst, aLast)) {
            if (paged !== file || !await fetch()) {
                return false;
            }
        }
        return paged === file;
    }

    // What the walk found: the lines, whether the text ends with a newline,
    // where the listing stopped (-1: it did not) and at which record, and for
    // each id its label's line, its first use's line (KNO_LINE: none) and its
    // uses, as constants.KSYMBOL_FIELDS.
    function walked() {
        const stopped = module._kvstopped();
        return { lines: module._kvlinecount(), endsline: module._kvendsline(),
            stopped: stopped === KNOT_STOPPED ? -1 : stopped, record: module._kvrecord(),
            symbols: new Uint32Array(module.HEAPU8.buffer, module._kvsymbols(),
                KSYMBOL_FIELDS * (ids + 1)).slice() };
    }

    // Lines aFirst to aLast (not included) of the listing walked: their text,
    // where each starts in it (and its end after the last), and, when aRuns,
    // the symbol names in them as constants.KRUN.
    // Null while the bytes of an image held in its file are not at hand
    // (hold).
    function lines(aFirst, aLast, aRuns) {
        module._kvlines(aFirst, aLast, aRuns);
        if (module._kvneeds()) {
            return null;
        }
        const text = latin1(module.HEAPU8.subarray(module._kvwindow(), module._kvwindow() + module._kvwindowsize()));
        const starts = new Uint32Array(module.HEAPU8.buffer, module._kvwindowstarts(), module._kvwindowlines() + 1).slice();
        const runs = new Uint32Array(module.HEAPU8.buffer, module._kvwindowruns(), KRUN * module._kvwindowruncount()).slice();
        return { text, starts, runs };
    }

    // A Find's query (bytes), as the entry's kvquery takes it, for count.
    function query(bytes) {
        put(bytes, module._kvquery(bytes.length));
    }

    // The matches of the query in lines aFirst to aLast (not included; aFirst
    // a multiple of constants.KCOUNT_LINES) of the listing walked, counted
    // for each block of KCOUNT_LINES lines.
    function count(aFirst, aLast) {
        const blocks = module._kvcount(aFirst, aLast);
        if (module._kvneeds()) {
            return null;
        }
        return new Uint32Array(module.HEAPU8.buffer, module._kvcounts(), blocks).slice();
    }

    // The whole listing's bytes, listed anew (of aLines lines); an image held
    // in its file is listed a stretch of lines at a time. Null when another
    // image was put there meanwhile.
    const KWHOLE_LINES = 32768;
    async function whole(aLines) {
        if (paged === null) {
            module._kvwhole();
            const bytes = copyout(module._kvwindow(), module._kvwindowsize());
            module._kvrelease();
            return bytes;
        }
        const parts = [];
        let size = 0;
        for (let first = 0; first < aLines; first += KWHOLE_LINES) {
            const last = Math.min(first + KWHOLE_LINES, aLines);
            if (!await hold(first, last)) {
                return null;
            }
            module._kvlines(first, last, false);
            parts.push(copyout(module._kvwindow(), module._kvwindowsize()));
            size += parts[parts.length - 1].length;
        }
        const bytes = new Uint8Array(size);
        let at = 0;
        for (const part of parts) {
            bytes.set(part, at);
            at += part.length;
        }
        return bytes;
    }

    const wholetext = async (aLines) => {
        const bytes = await whole(aLines);
        return bytes === null ? null : latin1(bytes);
    };

    // Has an image held in its file put whole into the module for encode,
    // which lets it go again: false when another image was put there
    // meanwhile.
    async function holdwhole() {
        const file = paged;
        if (file === null) {
            return true;
        }
        return readinto(file, module._kvlike(file.size), () => paged === file);
    }

    // Walks a tape: its files as korvel-tape list has them, why the walk
    // stopped short ("" when it did not) and the extension of its kind.
    function tape(bytes) {
        putimage(bytes);
        return records(module._kvtape());
    }

    // The images korvel-find finds in a file named aName, as a tape's files,
    // and its warnings; null when there are none.
    function find(bytes, aName) {
        putimage(bytes);
        const encodedname = new TextEncoder().encode(aName);
        put(encodedname, module._kvfindname(encodedname.length));
        const found = records(module._kvfind());
        return found.files.length === 0 ? null : found;
    }

    // The aIndex-th image that find found in bytes, taken out anew (the
    // module keeps one file at a time); no bytes when it cannot be.
    function resolve(bytes, aIndex) {
        putimage(bytes);
        return module._kvresolve(aIndex) ? copyout(module._kvresolved(), module._kvresolvedsize()) : new Uint8Array(0);
    }

    // Encodes an edited listing (bytes) as korvel-encode --like does, beside
    // the image listed: the result, why it failed (as constants.KENCODE_TEXTS
    // has it), and unless memory ran out or the image is not well formed, the
    // messages and the summary; with KENCODE_OK, the image and its listing's
    // text.
    function encode(aEdited) {
        put(aEdited, module._kvedited(aEdited.length));
        const result = module._kvencode();
        const why = constants.KENCODE_TEXTS[result] ?? "";
        if (result === KENCODE_NO_MEMORY || result === KENCODE_BAD_LIKE) {
            return { result, why };
        }
        const diagnostics = records(module._kvdiagnostics());
        const summary = cstring(module._kvsummary());
        if (result !== KENCODE_OK) {
            return { result, why, diagnostics, summary };
        }
        return { result, why, diagnostics, summary, image: copyout(module._kvencoded(), module._kvencodedsize()),
            text: latin1(copyout(module._kvencodedtext(), module._kvencodedtextsize())) };
    }

    // The tape that the image encode made makes, named aName (bytes):
    // wrapped alone from aStart when aTape is null, else put into aTape as
    // its file aFile, its header's name and start changed as aWhat says
    // (constants.KREPLACE_NAME, KREPLACE_START). The tape's bytes, or why
    // there are none.
    function savetape(aName, aStart, aTape, aFile, aWhat) {
        put(aName, module._kvname(aName.length));
        let result;
        if (aTape !== null) {
            put(aTape, module._kvtapein(aTape.length));
            result = module._kvreplace(aFile, aStart, aWhat);
        } else {
            result = module._kvwrap(aStart);
        }
        if (result !== 0) {
            const why = (aTape !== null ? constants.KREPLACE_TEXTS : constants.KWRAP_TEXTS)[result];
            return { why: why ?? `result ${result}` };
        }
        return { bytes: copyout(module._kvtapebytes(), module._kvtapesize()) };
    }

    // A load address as korvel-tape takes it, or null.
    function address(text) {
        putline(text);
        const value = module._kvaddress();
        return value < 0 ? null : value;
    }

    // The column of character aAt of a line, as the messages count columns.
    function columnof(line, aAt) {
        putline(line);
        return module._kvcolumnof(aAt);
    }

    // The first character of a line at column aColumn or past it, as
    // columnof counts; the line's length when none is.
    function columnat(line, aColumn) {
        putline(line);
        return module._kvcolumnat(aColumn);
    }

    const hex = (value) => cstring(module._kvhex(value));

    // The size of the module's memory, which grows as it needs and never
    // shrinks (for bench/web_bench.js).
    const memory = () => module.HEAPU8.length;

    return { constants, read, bytesof, way, list, listfile, ispaged, walk, walkfile, hold, walked, lines, query, count,
        whole, wholetext, holdwhole, tape, find, resolve, encode, savetape, address, columnof, columnat, hex, memory };
}
