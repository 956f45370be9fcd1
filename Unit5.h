#pragma once

#include "ui/Form.h"

// The kinds of protective equipment.
class TForm5 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit5.form")

public:
    using ui::TForm::TForm;
};

extern TForm5* Form5;
