#pragma once

class QLineEdit;

// Password entry: the typed characters are shown as '*', never in the clear.
class MaskedEdit {
public:
    // Switches edit to masked entry with '*' as the mask character.
    static void mask(QLineEdit& edit);
};
