#pragma once

#include "interface_api.h"

// The raw terminal: sends a typed request to the selected adapter and emits the reply through
// TERMINAL_ANSWER. A request holding a pair of hex bytes ("A5 FF", "A5$FF", "A5-FF") goes out
// as one byte per token and its reply is shown as hex; anything else goes out as a text line
// and its reply is shown as it came. A bit string ("1010 0101 1111 0000") is first turned
// into hex pairs and then takes the form they have.
class Terminal_API : public Interface_API
{
    Q_OBJECT
public:
    Terminal_API();

    // Only `text` is used; it is rewritten in place. False when a hex token cannot be read
    // (then nothing is sent and nothing is emitted).
    bool transaction(int rw, int mapKind, int start, unsigned char **data, int count,
                     QString &text) override;

    // Rewrites a bit string as hex byte pairs ("1010 0101 1" becomes "a5 80"): padded with
    // zeros on the right to whole bytes; text of blanks only counts as a bit string of no
    // digits and becomes empty. False for empty text, and for anything else (text then only
    // trimmed).
    bool binaryToHex(QString &text);
};
