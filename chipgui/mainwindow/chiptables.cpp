// The QZ7324's value tables. Texts are shown exactly as they stand here, blanks, dashes and
// signs included ("\u2013" is an en dash, "\u00D7" a multiplication sign).
#include "chiptables.h"

#include <iterator>

const QMap<QString, QString> Map_FieldHint;

// 32 entries for a 5-bit code: code 0 shows "9.65" and code 31 shows "67.96".
const QStringList List_ManGC_dB{
    "9.65",  "10.46", "12.73", "14.58", "16.51", "18.88", "20.71", "22.86",
    "24.93", "26.93", "28.99", "30.89", "31.73", "33.69", "35.64", "37.72",
    "39.73", "41.79", "43.77", "45.73", "47.55", "49.46", "51.35", "52.19",
    "54.14", "56.09", "58.17", "60.18", "62.23", "64.20", "66.15", "67.96",
};

// Two codes share each text, 2k and 2k+1: codes 10 and 11 both show "0.23".
const QStringList List_Gain_dB{
    "-1.04", "-1.04", "-0.79", "-0.79", "-0.53", "-0.53", "-0.28", "-0.28",
    "-0.03", "-0.03", "0.23",  "0.23",  "0.48",  "0.48",  "0.73",  "0.73",
    "0.99",  "0.99",  "1.24",  "1.24",  "1.49",  "1.49",  "1.74",  "1.74",
    "1.99",  "1.99",  "2.25",  "2.25",  "2.50",  "2.50",  "2.75",  "2.75",
};

// The same 5-bit indexing as List_Gain_dB, but each code has its own text.
const QStringList List_Gain_percent{
    "0.2%",  "7.0%",  "11.0%", "13.2%", "15.1%", "17.1%", "17.9%", "20.8%",
    "24.7%", "27.8%", "30.3%", "32.4%", "34.5%", "36.6%", "38.8%", "41.0%",
    "43.2%", "45.4%", "47.6%", "49.8%", "51.8%", "53.9%", "56.1%", "58.3%",
    "60.8%", "63.6%", "66.9%", "70.2%", "70.8%", "71.3%", "74.0%", "76.0%",
};

// Unlike the dB lists, each text carries its unit: code 0 is "5.0 pF" and code 31 is "330.0 pF".
const QStringList List_C2_pF{
    "5.0 pF",   "5.6 pF",   "7.0 pF",   "8.9 pF",   "11.5 pF",  "14.8 pF",  "18.8 pF",  "23.3 pF",
    "28.6 pF",  "34.5 pF",  "41.0 pF",  "48.2 pF",  "56.1 pF",  "64.6 pF",  "73.8 pF",  "83.6 pF",
    "94.1 pF",  "105.2 pF", "117.0 pF", "129.5 pF", "142.6 pF", "156.4 pF", "170.8 pF", "185.8 pF",
    "201.6 pF", "217.9 pF", "235.0 pF", "252.7 pF", "271.0 pF", "290.0 pF", "309.7 pF", "330.0 pF",
};

// Four items for a 2-bit code; code 3 shows "unused".
const QStringList List_Band{"L2/L3/L5", "L1", "S", "unused"};
const QStringList List_Band_LO{"L2/L3/L5", "L1", "L2/L3/L5 for ch#2 (Galileo)",
                               "S for ch#1 + L2 for ch#2 (NAVIC)"};
const QStringList List_IFA_OP{"IFA1_OP", "IFA2_OP", "IFA3_OP", "IFA4_OP"};
const QStringList List_OP_Level{"1.8 V", "2.0 V", "2.1 V", "2.2 V"};
// Codes 0 to 2 show the same "1.2 V", so the item text alone does not tell them apart.
const QStringList List_OP_Level_SVLI{"1.2 V", "1.2 V", "1.2 V", "0.5*VCC"};
const QStringList List_OL_Level{"1.8 V", "2.4 V", "2.7 V", "Ext.(VCC)"};
// QStringLiteral builds each text as UTF-16 at compile time, so the escaped dash and sign reach
// the item unchanged.
const QStringList List_OL_Level_CLK{
    QStringLiteral("1.8 V \u2013 0.55\u00D7VCLK"),
    QStringLiteral("2.4 V \u2013 0.55\u00D7VCLK"),
    QStringLiteral("2.7 V \u2013 0.55\u00D7VCLK"),
    QStringLiteral("ext. VCC \u2013 0.55\u00D7VCLK"),
};
// Normal mode takes entries 0-3 and economy mode 4-7, the opposite halves from
// List_CFB_CC_Amplitude.
const QStringList List_ADC_OL_Current{"1.8 mA", "2.6 mA", "3.5 mA", "4.4 mA",
                                      "1.0 mA", "1.5 mA", "2.0 mA", "2.5 mA"};
const QStringList List_CFB_CC_Swing{"0.23Vp-p", "0.34Vp-p", "0.45Vp-p", "0.56Vp-p"};
const QStringList List_CFB_CC_Amplitude{"200mVp-p", "300mVp-p", "400mVp-p", "500mVp-p",
                                        "350mVp-p", "525mVp-p", "700mVp-p", "875mVp-p"};

namespace {
// Whole numbers are written without decimals, as the chip's tables have them.
const char *const lpfCutoffTexts[128] = {
    "unused", "unused", "unused", "unused", "unused", "unused", "unused", "11.1", "11.3", "11.5", "11.7",
    "11.9",   "12.1",   "12.3",   "12.6",   "12.8",   "13",     "13.2",   "13.4", "13.6", "13.8", "14",
    "14.2",   "14.4",   "14.7",   "14.9",   "15.1",   "15.3",   "15.5",   "15.7", "15.9", "16.1", "16.3",
    "16.5",   "16.7",   "16.9",   "17.1",   "17.3",   "17.5",   "17.7",   "17.9", "18.1", "18.4", "18.6",
    "18.8",   "19",     "19.2",   "19.4",   "19.6",   "19.8",   "20",     "20.2", "20.4", "20.6", "20.8",
    "21",     "21.2",   "21.4",   "21.6",   "21.8",   "22",     "22.3",   "22.5", "22.7", "22.9", "23.1",
    "23.3",   "23.5",   "23.7",   "23.9",   "24.1",   "24.3",   "24.5",   "24.8", "25",   "25.2", "25.4",
    "25.6",   "25.8",   "26",     "26.1",   "26.3",   "26.4",   "26.6",   "26.7", "26.9", "27",   "27.2",
    "27.3",   "27.5",   "27.6",   "27.8",   "27.9",   "28",     "28.2",   "28.3", "28.5", "28.6", "28.8",
    "28.9",   "29.1",   "29.2",   "29.4",   "29.5",   "29.6",   "29.8",   "29.9", "30.1", "30.2", "30.4",
    "30.5",   "30.7",   "30.8",   "31",     "31.1",   "31.3",   "31.4",   "31.5", "31.7", "31.8", "32",
    "32.1",   "32.3",   "32.4",   "32.6",   "32.7",   "32.9",   "33",
};

// Each group starts just after the previous group's last code: {4, 12.73} covers codes 2 to 4, and
// 12.73 is List_ManGC_dB[2], that group's first code.
const CodeGroup ifCoarseGroups[] = {
    {1, 9.65},   {4, 12.73},  {7, 18.88},  {10, 24.93}, {13, 30.89}, {16, 35.64},
    {19, 41.79}, {22, 47.55}, {25, 52.19}, {28, 58.17}, {30, 64.2},  {31, 67.96},
};

// Codes 29 to 31 all show the top step, 2.75 dB.
const CodeGroup ifFineGroups[] = {
    {1, -1.04}, {3, -0.79}, {5, -0.53}, {7, -0.28}, {9, -0.03}, {11, 0.23}, {13, 0.48}, {15, 0.73},
    {17, 0.99}, {19, 1.24}, {21, 1.49}, {23, 1.74}, {25, 1.99}, {27, 2.25}, {28, 2.5},  {31, 2.75},
};
} // namespace

// Built once during static initialisation from lpfCutoffTexts, with one key per code 0 to 127, so
// every code in range has a text: code 7 gives "11.1" and code 16 gives "13".
const QMap<int, QString> Map_LPF_MHz = [] {
    QMap<int, QString> map;
    for (int code = 0; code < 128; ++code)
        map.insert(code, QString::fromLatin1(lpfCutoffTexts[code]));
    return map;
}();

// std::size keeps the count in step with the array. Any code outside every group shows -1.04.
const CodeGroups IfCoarseGainStatus_dB{ifCoarseGroups, int(std::size(ifCoarseGroups)), -1.04};
const CodeGroups IfFineGainStatus_dB{ifFineGroups, int(std::size(ifFineGroups)), -1.04};

// A linear scan returns the first group whose last code is at least code, so the groups must stay
// in ascending order. Coarse code 5 passes groups ending at 1 and 4 and stops at 7, giving 18.88.
// Fine code 30 stops at 31, giving 2.75, while code 32 passes every group and gives other.
double CodeGroups::valueOf(int code) const
{
    if (code < 0)
        return other;
    for (int i = 0; i < count; ++i)
        if (code <= groups[i].last)
            return groups[i].value;
    return other;
}
