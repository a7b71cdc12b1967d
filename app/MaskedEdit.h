#pragma once

#include "Secret.h"

class QLineEdit;
class QString;

// Password entry: the typed characters are shown as '*', never in the clear,
// and the copies of them this program makes are wiped once used.
class MaskedEdit {
public:
    // Switches edit to masked entry with '*' as the mask character.
    static void mask(QLineEdit& edit);

    // The text of edit as UTF-8, held as a secret; the UTF-8 copy made on the
    // way is wiped.
    static Secret text(const QLineEdit& edit);

    // Empties edit and wipes the characters it held where no one else holds
    // them still (Qt keeps no wipeable copy of its own beyond that).
    static void clear(QLineEdit& edit);

    // Overwrites the characters of text, unless another string shares them,
    // and empties it.
    static void wipe(QString& text);
};
