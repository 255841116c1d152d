#pragma once

// The QZ7324's value tables: what a field's code means as a physical quantity, and the item
// texts of combo boxes under the current modes. Constants of the program, built before any
// window; the lists are indexed from 0 by a field's code.
//
// Read them with value(): a code beyond the end of a table (a field wider than its table)
// then gives an empty text instead of reading past the table.

#include <QMap>
#include <QString>
#include <QStringList>

// Extra tooltip text of a field by field name, shown after an empty line. No field has one.
extern const QMap<QString, QString> Map_FieldHint;

// IF manual gain in dB by code (5 bits).
extern const QStringList List_ManGC_dB;
// IF gain in dB by code (5 bits), each of 16 steps twice.
extern const QStringList List_Gain_dB;
// IF gain in percent by code, while the AGC drives a digital output.
extern const QStringList List_Gain_percent;
// Synthesizer loop-filter capacitance by code (5 bits).
extern const QStringList List_C2_pF;

// Band items of synthesizer A, with the local oscillator from A alone or shared.
extern const QStringList List_Band;
extern const QStringList List_Band_LO;
// The IF output-level fields whose items follow the supply level.
extern const QStringList List_IFA_OP;
// IF output levels, normal and at a low supply.
extern const QStringList List_OP_Level;
extern const QStringList List_OP_Level_SVLI;
// Output levels of logic outputs, and of the clock output besides a clock signal.
extern const QStringList List_OL_Level;
extern const QStringList List_OL_Level_CLK;
// ADC output currents of LVDS outputs: entries 0-3 in normal mode, 4-7 in economy mode.
extern const QStringList List_ADC_OL_Current;
// Clock output swing (differential) and amplitude (LVDS: entries 0-3 in economy mode,
// 4-7 in normal mode).
extern const QStringList List_CFB_CC_Swing;
extern const QStringList List_CFB_CC_Amplitude;

// LPF cut-off in MHz by code 0 to 127; codes 0 to 6 are "unused".
extern const QMap<int, QString> Map_LPF_MHz;

// A status code that stands for a group of codes: the groups in ascending order, each with
// its last code and the value all its codes show.
struct CodeGroup
{
    int last;
    double value;
};
struct CodeGroups
{
    const CodeGroup *groups;
    int count;
    double other; // a code below 0 or beyond the last group
    double valueOf(int code) const;
};
// IF coarse (manual) gain status in dB: the manual gain of the group's first code.
extern const CodeGroups IfCoarseGainStatus_dB;
// IF fine gain status in dB.
extern const CodeGroups IfFineGainStatus_dB;
