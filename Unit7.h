#pragma once

#include "ui/Form.h"

// The people who perform tests.
class TForm7 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit7.form")

public:
    using ui::TForm::TForm;
};

extern TForm7* Form7;
