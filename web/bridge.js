// The page's one way into the WebAssembly module: each call puts its input
// into the module's memory, has the entry act on it and takes the results out
// as plain records (text as one character per byte, Latin-1), so that no other
// part of the page touches the module's memory.
"use strict";
/* exported korvelBridge, KSOURCE_OK, KENCODE_ERRORS, KENCODE_TOO_LARGE, KREPLACE_NAME, KREPLACE_START, KRUN */

// kvlist's results, as parsesource returns them.
const KSOURCE_OK = 0;
const KSOURCE_BAD_RECORD = -1;
// kvtape's result for a tape whose walk stopped short.
const KTAPE_FAULT = 2;
// kvencode's results, and kvwrap's.
const KENCODE_OK = 0;
const KENCODE_ERRORS = 1;
const KENCODE_BAD_LIKE = 2;
const KENCODE_TOO_LARGE = 3;
const KDIAG_ERROR = 0;
// What kvreplace is told to change.
const KREPLACE_NAME = 1;
const KREPLACE_START = 2;
// kvruns gives each symbol name in the listing as start, length and id.
const KRUN = 3;
// kvdiagnostics gives each message as line, column and severity.
const KDIAGNOSTIC = 3;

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

// Resolves to the bridge once the module runs; rejects when the browser
// cannot run it.
async function korvelBridge() {
    const module = await korvelModule();

    function copyout(pointer, size) {
        return module.HEAPU8.slice(pointer, pointer + size);
    }

    function cstring(pointer) {
        return latin1(copyout(pointer, module.HEAPU8.indexOf(0, pointer) - pointer));
    }

    // Lines ended by a newline, as one text.
    const lines = (text) => text.split("\n").slice(0, -1);

    function putimage(bytes) {
        module.HEAPU8.set(bytes, module._kvimage(bytes.length));
    }

    // The way a file opens ("tape", "find", "archive" or "image"), and the
    // name of its kind.
    function way(bytes) {
        putimage(bytes);
        return { way: cstring(module._kvway()), kind: cstring(module._kvkindname()) };
    }

    // Lists an image: the listing's text, the table's names and where the
    // listing stopped.
    function list(bytes) {
        putimage(bytes);
        const result = module._kvlist();
        const text = latin1(module.HEAPU8.subarray(module._kvtext(), module._kvtext() + module._kvtextsize()));
        const names = latin1(copyout(module._kvnames(), module._kvnamessize())).split("\0");
        names.pop();
        const stopped = module._kvstopped();
        return { result, text, names, stopped: result === KSOURCE_BAD_RECORD ? stopped : -1, record: module._kvrecord(),
            why: cstring(module._kvsourcemessage(result)) };
    }

    // The symbol names' places in the listing that list made, as runs of
    // KRUN; the module's copies are let go once taken.
    function mark() {
        module._kvmark();
        const runs = new Uint32Array(module.HEAPU8.buffer, module._kvruns(), KRUN * module._kvruncount()).slice();
        module._kvrelease();
        return runs;
    }

    // Walks a tape: its files as korvel-tape list has them, and why the walk
    // stopped short ("" when it did not).
    function tape(bytes) {
        putimage(bytes);
        const faulted = module._kvtape() === KTAPE_FAULT;
        const fields = latin1(copyout(module._kvtapetable(), module._kvtapetablesize())).split("\0");
        const width = module._kvtapefields();
        const fault = faulted ? cstring(module._kvtapefault()) : "";
        const files = [];
        for (let index = 0; index < module._kvtapefilecount(); ++index) {
            const [n, type, title, length, start, check, image, data, hasdata, source, header] =
                fields.slice(width * index, width * (index + 1));
            files.push({
                n, type, name: title, length, start, check, image,
                bytename: latin1(copyout(module._kvtapename(index), module._kvtapenamesize(index))),
                data: Number(data), size: hasdata === "" ? 0 : Number(length),
                hasdata: hasdata !== "", source: source !== "", header: header !== "",
                warnings: lines(cstring(module._kvtapewarnings(index))),
            });
        }
        return { files, fault };
    }

    // The images korvel-find finds in a file named aName, as a tape's files,
    // and its warnings; null when there are none.
    function find(bytes, aName) {
        putimage(bytes);
        const encodedname = new TextEncoder().encode(aName);
        module.HEAPU8.set(encodedname, module._kvfindname(encodedname.length));
        const found = module._kvfind();
        if (found === 0) {
            return null;
        }
        const fields = latin1(copyout(module._kvfoundtable(), module._kvfoundtablesize())).split("\0");
        const width = module._kvfoundfields();
        const files = [];
        for (let k = 0; k < found; ++k) {
            const [locator, how, title, type, start, check, length] = fields.slice(width * k, width * (k + 1));
            files.push({
                n: String(k + 1), name: title === "" ? locator.slice(locator.lastIndexOf(aName) + aName.length) : title,
                type: type === "" ? how : type, length, start: start === "" ? "-" : start, check: check === "" ? "-" : check,
                image: "zeb", hasdata: true, source: true, header: false, warnings: [], locator,
            });
        }
        return { files, warnings: lines(cstring(module._kvfindwarnings())) };
    }

    // The aIndex-th image that find found in bytes, taken out anew (the
    // module keeps one file at a time); no bytes when it cannot be.
    function resolve(bytes, aIndex) {
        putimage(bytes);
        return module._kvresolve(aIndex) ? copyout(module._kvresolved(), module._kvresolvedsize()) : new Uint8Array(0);
    }

    // Encodes an edited listing (bytes) as korvel-encode --like does, the
    // listing as listed and its image beside it. result < 0 is no memory;
    // KENCODE_BAD_LIKE an image that is not well formed; else the messages,
    // the summary and, when KENCODE_OK, the image and its listing's text.
    function encode(aEdited, aListed, aLike) {
        module.HEAPU8.set(aEdited, module._kvedited(aEdited.length));
        module.HEAPU8.set(aListed, module._kvlisted(aListed.length));
        module.HEAPU8.set(aLike, module._kvlike(aLike.length));
        const result = module._kvencode();
        if (result < 0 || result === KENCODE_BAD_LIKE) {
            return { result };
        }
        const places = new Uint32Array(module.HEAPU8.buffer, module._kvdiagnostics(),
            KDIAGNOSTIC * module._kvdiagnosticcount()).slice();
        const texts = latin1(copyout(module._kvdiagnostictexts(), module._kvdiagnostictextssize())).split("\0");
        const diagnostics = [];
        for (let k = 0; k < places.length / KDIAGNOSTIC; ++k) {
            diagnostics.push({ line: places[KDIAGNOSTIC * k], column: places[KDIAGNOSTIC * k + 1],
                error: places[KDIAGNOSTIC * k + 2] === KDIAG_ERROR, text: texts[k] });
        }
        const summary = cstring(module._kvsummary());
        if (result !== KENCODE_OK) {
            return { result, diagnostics, summary };
        }
        return { result, diagnostics, summary, image: copyout(module._kvencoded(), module._kvencodedsize()),
            text: latin1(copyout(module._kvencodedtext(), module._kvencodedtextsize())) };
    }

    // The tape that the image encode made makes, named aName (bytes):
    // wrapped alone from aStart when aTape is null, else put into aTape as
    // its file aFile, its header's name and start changed as aWhat says.
    // The tape's bytes, or why there are none.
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
            const why = cstring(aTape !== null ? module._kvreplacemessage(result) : module._kvwrapmessage(result));
            return { why: why || `result ${result}` };
        }
        return { bytes: copyout(module._kvtapebytes(), module._kvtapesize()) };
    }

    return { way, list, mark, tape, find, resolve, encode, savetape };
}
