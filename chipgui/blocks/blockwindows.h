#pragma once

#include <QWidget>

// The block settings windows. Each is a bare host for its form: the main window creates it
// without a parent, keeps it under its class name (which is also the form's object name) and
// gives every widget of the form its behaviour by object name. The windows add no signals,
// slots or behaviour of their own.

namespace Ui {
class grAOK;
class GrEnable;
class grLostW;
class GrServA;
class GrServB;
class GrServC;
class GrServD;
class GrServiceLPF;
class grSPL;
class GrTest;
class GrThynA;
} // namespace Ui

// AOK enable bits.
class grAOK : public QWidget
{
    Q_OBJECT
public:
    explicit grAOK(QWidget *parent = nullptr);
    ~grAOK() override;

private:
    Ui::grAOK *ui;
};

// Block enable bits: common blocks, the four channels, synthesizers A and B.
class GrEnable : public QWidget
{
    Q_OBJECT
public:
    explicit GrEnable(QWidget *parent = nullptr);
    ~GrEnable() override;

private:
    Ui::GrEnable *ui;
};

// ECO mask bits and the ECO settings of LNA and mixer.
class grLostW : public QWidget
{
    Q_OBJECT
public:
    explicit grLostW(QWidget *parent = nullptr);
    ~grLostW() override;

private:
    Ui::grLostW *ui;
};

// Service settings of receive channels 1 to 4.
class GrServA : public QWidget
{
    Q_OBJECT
public:
    explicit GrServA(QWidget *parent = nullptr);
    ~GrServA() override;

private:
    Ui::GrServA *ui;
};

class GrServB : public QWidget
{
    Q_OBJECT
public:
    explicit GrServB(QWidget *parent = nullptr);
    ~GrServB() override;

private:
    Ui::GrServB *ui;
};

class GrServC : public QWidget
{
    Q_OBJECT
public:
    explicit GrServC(QWidget *parent = nullptr);
    ~GrServC() override;

private:
    Ui::GrServC *ui;
};

class GrServD : public QWidget
{
    Q_OBJECT
public:
    explicit GrServD(QWidget *parent = nullptr);
    ~GrServD() override;

private:
    Ui::GrServD *ui;
};

// LPF autocalibration system.
class GrServiceLPF : public QWidget
{
    Q_OBJECT
public:
    explicit GrServiceLPF(QWidget *parent = nullptr);
    ~GrServiceLPF() override;

private:
    Ui::GrServiceLPF *ui;
};

// Splitter.
class grSPL : public QWidget
{
    Q_OBJECT
public:
    explicit grSPL(QWidget *parent = nullptr);
    ~grSPL() override;

private:
    Ui::grSPL *ui;
};

// Common service and test settings, on two tab pages.
class GrTest : public QWidget
{
    Q_OBJECT
public:
    explicit GrTest(QWidget *parent = nullptr);
    ~GrTest() override;

private:
    Ui::GrTest *ui;
};

// Synthesizers A and B and their shared settings.
class GrThynA : public QWidget
{
    Q_OBJECT
public:
    explicit GrThynA(QWidget *parent = nullptr);
    ~GrThynA() override;

private:
    Ui::GrThynA *ui;
};
