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

    function cstring(pointer) {
        return latin1(copyout(pointer, module.HEAPU8.indexOf(0, pointer) - pointer));
    }

    // The records that the entry writes as JSON.
    const records = (pointer) => JSON.parse(cstring(pointer));

    const constants = records(module._kvconstants());
    const { KSOURCE_BAD_RECORD, KENCODE_OK, KENCODE_BAD_LIKE, KENCODE_NO_MEMORY, KRUN } = constants;

    function putimage(bytes) {
        module.HEAPU8.set(bytes, module._kvimage(bytes.length));
    }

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

    // Lists an image: the listing's text, the table's names, and where and
    // why the listing stopped (stopped -1 when it did not stop at a record).
    function list(bytes) {
        putimage(bytes);
        const result = module._kvlist();
        const text = latin1(module.HEAPU8.subarray(module._kvtext(), module._kvtext() + module._kvtextsize()));
        const names = latin1(copyout(module._kvnames(), module._kvnamessize())).split("\0");
        names.pop();
        const stopped = result === KSOURCE_BAD_RECORD ? module._kvstopped() : -1;
        return { result, text, names, stopped, record: module._kvrecord(),
            why: constants.KSOURCE_TEXTS[result] ?? "" };
    }

    // The symbol names' places in the listing that list made, as runs of
    // constants.KRUN; the module's copies are let go once taken.
    function mark() {
        module._kvmark();
        const runs = new Uint32Array(module.HEAPU8.buffer, module._kvruns(), KRUN * module._kvruncount()).slice();
        module._kvrelease();
        return runs;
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
        module.HEAPU8.set(encodedname, module._kvfindname(encodedname.length));
        const found = records(module._kvfind());
        return found.files.length === 0 ? null : found;
    }

    // The aIndex-th image that find found in bytes, taken out anew (the
    // module keeps one file at a time); no bytes when it cannot be.
    function resolve(bytes, aIndex) {
        putimage(bytes);
        return module._kvresolve(aIndex) ? copyout(module._kvresolved(), module._kvresolvedsize()) : new Uint8Array(0);
    }

    // Encodes an edited listing (bytes) as korvel-encode --like does, the
    // listing as listed and its image beside it: the result, why it failed
    // (as constants.KENCODE_TEXTS has it), and unless memory ran out or the
    // image is not well formed, the messages and the summary; with
    // KENCODE_OK, the image and its listing's text.
    function encode(aEdited, aListed, aLike) {
        module.HEAPU8.set(aEdited, module._kvedited(aEdited.length));
        module.HEAPU8.set(aListed, module._kvlisted(aListed.length));
        module.HEAPU8.set(aLike, module._kvlike(aLike.length));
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
        module.HEAPU8.set(aName, module._kvname(aName.length));
        let result;
        if (aTape !== null) {
            module.HEAPU8.set(aTape, module._kvtapein(aTape.length));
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

    return { constants, way, list, mark, tape, find, resolve, encode, savetape, address, columnof, columnat, hex };
}
