#pragma once

#include "ui/Form.h"

// The test parameters, ignition thresholds and leakage currents of a kind of equipment.
class TForm3 : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit3.form")

public:
    using ui::TForm::TForm;
};

extern TForm3* Form3;
