#pragma once

#include "ui/Form.h"

// The customer organisations.
class TForm4 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit4.form")

public:
    using ui::TForm::TForm;
};

extern TForm4* Form4;
