// SPDX-License-Identifier: MIT
// The device URI of a queue: hcsend:/dev/ihcp0?speed=2&ff=yes. The settings
// mean what hcsend's options of the same names mean; anything not understood
// fails the job before the device is touched.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "backend.h"

namespace {

// Decodes %XX escapes of `text`; false on a broken escape or an escaped NUL.
bool decode(const std::string &text, std::string *out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        // Both digits must be present: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it
        // before text[i + 2] is read.
        if (i + 2 >= text.size()) return false;
        auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        // An escaped NUL would end the C string early wherever the result is used as one, so the
        // path checked here and the path opened could differ.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        // %2F gives 2 * 16 + 15 = 47, a '/'. The loop's own ++i steps over the third character of
        // the escape.
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// A decimal number of at most four digits, for the small ranges here.
bool number(const std::string &text, int low, int high, int *value) {
    // Four digits keep v at 9999 or less, so the sum below cannot overflow. Leading zeros count as
    // digits: "0002" is 2, "00002" is refused.
    if (text.empty() || text.size() > 4) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

// Matches whole words in any letter case; `value` is left alone when none matches.
bool boolean(const std::string &text, int *value) {
    static const char *const yes[] = {"yes", "true", "on", "1"};
    static const char *const no[] = {"no", "false", "off", "0"};
    for (const char *y : yes)
        if (strcasecmp(text.c_str(), y) == 0) return *value = 1, true;
    for (const char *n : no)
        if (strcasecmp(text.c_str(), n) == 0) return *value = 0, true;
    return false;
}

}  // namespace

int backend_parse_uri(const char *uri, DeviceSettings *s, char *why, size_t size) {
    // Cuts the reason to `size` bytes and returns 1, so each check can end with `return
    // fail(...)`.
    auto fail = [&](const std::string &reason) {
        snprintf(why, size, "%s", reason.c_str());
        return 1;
    };
    if (uri == nullptr) return fail("no device URI");
    std::string text(uri);
    const std::string scheme = BACKEND_SCHEME ":";
    if (text.size() < scheme.size() ||
        strncasecmp(text.c_str(), scheme.c_str(), scheme.size()) != 0)
        return fail("not an " BACKEND_SCHEME ": URI");
    text.erase(0, scheme.size());
    // Searched before the query is split off, so a '#' in a setting is refused too; one written as
    // %23 passes, since nothing is decoded yet.
    if (text.find('#') != std::string::npos) return fail("a URI of a device has no #fragment");
    std::string query;
    size_t q = text.find('?');
    if (q != std::string::npos) {
        query = text.substr(q + 1);
        text.erase(q);
    }
    // hcsend:///dev/ihcp0 says the same with an empty host; any other host
    // is not this machine's board.
    if (text.compare(0, 2, "//") == 0) {
        // With "//localhost/dev/ihcp0" the slash is at 11, the host is the 9 characters from 2,
        // and the erase below leaves "/dev/ihcp0". Without a slash nothing is left, which ends as
        // "no device path".
        size_t slash = text.find('/', 2);
        std::string host =
            text.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        // A user name or password before the host is never repeated.
        if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
        if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0)
            return fail("the device must be on this machine, not on '" + host + "'");
        text.erase(0, slash == std::string::npos ? text.size() : slash);
    }
    std::string path;
    // Decoded only after the URI is split, so an escaped '?' (%3F) stays part of the path.
    if (!decode(text, &path)) return fail("bad %-escape in the device path");
    if (path.empty()) return fail("no device path");
    if (path[0] != '/') return fail("the device path '" + path + "' is not absolute");
    if (path.size() > DEVICE_NAME_MAX)
        return fail("the device path is longer than " + std::to_string(DEVICE_NAME_MAX) +
                    " characters");

    // Settings are gathered in a copy, which starts with the caller's values so that those the
    // query omits survive.
    DeviceSettings next = *s;
    // The length was limited above; the extra byte is the terminating NUL.
    memcpy(next.device_name, path.c_str(), path.size() + 1);
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(start, end - start);
        // For "speed=2&ff=yes" the first item ends at 7 and the next starts at 8; the last ends at
        // 14, and start = 15 ends the loop.
        start = end + 1;
        if (item.empty()) continue;  // "?" alone, or "&&"
        size_t eq = item.find('=');
        // Without '=' this takes the whole item, which the message below needs. Names are compared
        // undecoded and in exact case.
        std::string name = item.substr(0, eq);
        if (eq == std::string::npos) {
            std::string reason = "the setting '";
            reason += name;
            reason += "' has no value (";
            reason += name;
            reason += "=...)";
            return fail(reason);
        }
        std::string value;
        // Only the first '=' separates; later ones belong to the value. Decoding after the split
        // at '&' lets a value hold %26.
        if (!decode(item.substr(eq + 1), &value))
            return fail("bad %-escape in the setting '" + item + "'");
        int v = 0;
        if (name == "speed") {
            if (!number(value, 0, DEVICE_SPEED_COUNT - 1, &v))
                return fail("speed=" + value + ": the speed is 0, 1, 2 or 3");
            next.speed = v;
        } else if (name == "dmasize") {
            if (!number(value, 1, 128, &v))
                return fail("dmasize=" + value + ": the block size is 1 to 128 (KiB)");
            // Given in KiB, kept in bytes: dmasize=64 becomes 65536.
            next.dma_size = static_cast<uint64_t>(v) * 1024u;
        } else if (name == "ff") {
            if (!boolean(value, &v)) return fail("ff=" + value + ": say yes or no");
            next.form_feed = v;
        } else if (name == "continue") {
            if (!boolean(value, &v)) return fail("continue=" + value + ": say yes or no");
            next.continue_on_error = v;
        } else {
            return fail("unknown setting '" + name + "' (speed, ff, continue, dmasize)");
        }
    }
    *s = next;
    return 0;
}
