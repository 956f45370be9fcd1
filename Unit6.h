#pragma once

#include "ui/Form.h"

// The standard conclusions.
class TForm6 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit6.form")

public:
    using ui::TForm::TForm;
};

extern TForm6* Form6;
