"""The synthesizer A/B form: two synthesizer columns of one structure around the shared column."""

from parts import check, combo, group, hbox, label, lamp, line_edit, qz, spin, vbox, window_style
from uiwriter import BULBS_QRC, Layout, form

INNER_MARGINS = (4, 12, 4, 4)
LEFT_VCENTER = "Qt::AlignLeading|Qt::AlignLeft|Qt::AlignVCenter"
CENTER = "Qt::AlignCenter"
RIGHT_VCENTER = "Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter"

LEFT_QUOTE, RIGHT_QUOTE = "\u201c", "\u201d"


def quoted(letter):
    return f"{LEFT_QUOTE}{letter}{RIGHT_QUOTE}"


def numbers(count):
    return [str(i) for i in range(count)]


def field_row(name, caption, widget, **kw):
    """Caption label (named after the field) and its widget on one line."""
    field = name.split("_QZ7324v2_")[0][3:]
    return hbox(f"{field}Row", [caption_label(field, caption, **kw), widget])


def caption_label(field, caption, **kw):
    return label(f"{field}LabelG", caption, **kw)


def combo_row(name, caption, items, **kw):
    """A field's combo box after its caption."""
    return field_row(name, caption, combo(name, items), **kw)


def lamp_row(name, caption, **kw):
    """A field's indicator lamp after its caption."""
    return field_row(name, caption, lamp(name), **kw)


def inner_box(name, title, items, spacing=4, stretch=None):
    return group(name, title, vbox(f"{name}Layout", items, spacing=spacing, margins=INNER_MARGINS,
                                   stretch=stretch), close=False)


UPPER_BOUNDS = ["0.53V", "0.596V", "0.662V", "0.728V", "0.794V", "0.86V", "0.926V", "0.992V", "1.068V", "1.124V",
                "1.19V", "1.256V", "1.322V", "1.288V", "1.454V", "1.53V"]
LOWER_BOUNDS = ["0.26V", "0.326V", "0.392V", "0.458V", "0.524V", "0.59V", "0.656V", "0.722V", "0.788V", "0.854V",
                "0.92V", "0.986V", "1.052V", "1.118V", "1.184V", "1.25V"]
R1 = ["0.54 kOhm", "0.84 kOhm", "1.26 kOhm", "1.77 kOhm", "2.43 kOhm", "3.29 kOhm", "4.40 kOhm", "5.85 kOhm",
      "7.73 kOhm", "10.18 kOhm", "13.35 kOhm", "17.49 kOhm", "22.87 kOhm", "29.86 kOhm", "38.95 kOhm",
      "50.68 kOhm"]
C1 = ["204.4 pF", "217.2 pF", "242.8 pF", "281.1 pF", "332.3 pF", "396.2 pF", "472.9 pF", "562.4 pF", "664.6 pF",
      "779.7 pF", "907.5 pF", "1048.0 pF", "1202.0 pF", "1368.0 pF", "1547.0 pF", "1738.0 pF"]
QF_DELAYS = ["0 ps", "3 ps", "6 ps", "9 ps"]

# Per synthesizer: its letter, the box names of its column and every position that differs.
SYNTHESIZERS = {
    "A": dict(column="groupBox_23", vco="groupBox_2", sas="groupBox_30", loop="groupBox_31", pll="groupBox_44",
              qf="groupBox", qf_channels=[("groupBox_25", "Channel #1 ", 1), ("groupBox_26", "Channel #2", 2)],
              VCO_CC=433, VCOB_CC=435, SAS_ICI=891, SAS_Mode=452, VCOBand=437, VCO_SB=888, SAS_BT=448, SAS_UB=440,
              SAS_LB=444, SAS_PLR=449, SAS_MT=450, R1=456, C1=460, C2=464, RC_BAND=402, Ready=898, Tcomp_DAC=411,
              CP_CC=470, PFD_DLY=469, Tcomp_MD=410, QF_core=924,
              QF={1: (644, 646), 2: (708, 710)}),
    "B": dict(column="groupBox_4", vco="groupBox_3", sas="groupBox_29", loop="groupBox_32", pll="groupBox_34",
              qf="groupBox_7", qf_channels=[("groupBox_27", "Channel #3", 3), ("groupBox_28", "Channel #4", 4)],
              VCO_CC=481, VCOB_CC=483, SAS_ICI=895, SAS_Mode=500, VCOBand=485, VCO_SB=892, SAS_BT=496, SAS_UB=488,
              SAS_LB=492, SAS_PLR=497, SAS_MT=498, R1=504, C1=508, C2=512, RC_BAND=405, Ready=899, Tcomp_DAC=414,
              CP_CC=518, PFD_DLY=517, Tcomp_MD=413, QF_core=923,
              QF={3: (772, 774), 4: (836, 838)}),
}


def synthesizer(x):
    s = SYNTHESIZERS[x]
    a = x == "A"
    vco = inner_box(s["vco"], "VCO", [
        combo_row(qz(f"VCO_CC_{x}", s["VCO_CC"], 2), "Core current", ["1.6mA", "1.8mA", "2.0mA", "2.2mA"]),
        combo_row(qz(f"VCOB_CC_{x}", s["VCOB_CC"], 2), "Buffer current ", ["0.75mA", "0.85mA", "0.95mA", "1.05mA"]),
        lamp_row(qz(f"SAS_ICI_{x}", s["SAS_ICI"], 1, True), "VCO ICI", align=LEFT_VCENTER),
    ])
    sb_caption = dict(width=100) if a else dict(min_width=100)
    sas = inner_box(s["sas"], "SAS", [
        combo_row(qz(f"SAS_Mode_{x}", s["SAS_Mode"], 1), "Mode", ["manual", "auto"]),
        combo_row(qz(f"VCOBand_{x}", s["VCOBand"], 3), "VCO subband", numbers(8)),
        field_row(qz(f"VCO_SB_{x}", s["VCO_SB"], 3), "VCO subband", spin(qz(f"VCO_SB_{x}", s["VCO_SB"], 3)),
                  **sb_caption),
        combo_row(qz(f"SAS_BT_{x}_reg", s["SAS_BT"], 1), "Bound type", ["wide", "narrow"]),
        combo_row(qz(f"SAS_UB_{x}", s["SAS_UB"], 4), "Upper bound", UPPER_BOUNDS),
        combo_row(qz(f"SAS_LB_{x}", s["SAS_LB"], 4), "Lower bound", LOWER_BOUNDS),
        combo_row(qz(f"SAS_PLR_{x}", s["SAS_PLR"], 1), "Polarity" if a else "SAS polarity", ["negative", "positive"]),
        combo_row(qz(f"SAS_MT_{x}", s["SAS_MT"], 2), "Latency" if a else "VCO SAS duration",
                  ["20 us", "40 us", "80 us", "160 us"]),
    ])
    c2 = f"C2_{x}_reg"
    loop = inner_box(s["loop"], "Loop filter", [
        combo_row(qz(f"R1_{x}_reg", s["R1"], 4), "R1", R1, width=40),
        combo_row(qz(f"C1_{x}_reg", s["C1"], 4), "C1", C1, width=40),
        hbox(f"{c2}Row", [caption_label(c2, "C2", width=40), line_edit(f"Extension_{c2}_QZ7324v2"),
                          spin(qz(c2, s["C2"], 5))], stretch=[0, 2, 1] if a else None),
    ])
    tcomp_caption = ("VCO control voltage \nfor thermal compensation varactor \nin DAC mode" if a
                     else "VCO control voltage \nfor thermal compensation varactor \n in DAC mode")
    pll = inner_box(s["pll"], "", [
        combo_row(qz(f"PLL_{x}_RC_BAND", s["RC_BAND"], 3),
                  "Comparison frequency bands" if a else "Comparison frequency bands ", numbers(8)),
        lamp_row(qz(f"PLL_{x}_Ready", s["Ready"], 1, True), f'PLL "{x}" ready'),
        combo_row(qz(f"VCO_Tcomp_DAC_IN_{x}", s["Tcomp_DAC"], 2), tcomp_caption, ["0 V", "0.6 V", "1.2 V", "1.8 V"]),
        combo_row(qz(f"CP_CC_{x}", s["CP_CC"], 2), "CP current", ["25µA", "50µA", "100µA", "200µA"]),
        combo_row(qz(f"PFD_DLY_{x}", s["PFD_DLY"], 1), "PFD reset delay ", ["1.2ns", "1.9ns"]),
        combo_row(qz(f"VCO_Tcomp_{x}_MD", s["Tcomp_MD"], 1), "Thermal compensation ",
                  ["from DAC_IN" if a else "form DAC_IN", "auto"]),
    ])
    channels = []
    for box, title, ch in s["qf_channels"]:
        i_pos, q_pos = s["QF"][ch]
        channels.append(group(box, title, vbox(f"{box}Layout", [
            combo_row(qz(f"QF_I{ch}_CC", i_pos, 2), "I", QF_DELAYS, align=CENTER),
            combo_row(qz(f"QF_Q{ch}_CC", q_pos, 2), "Q", QF_DELAYS, align=CENTER),
        ], margins=INNER_MARGINS), close=False))
    core_items = ["ch#1 and ch#2", "ch#2 only"] if a else ["ch#3 and ch#4", "ch#3 only"]
    qf = inner_box(s["qf"], "Quadrature former", [
        combo_row(qz(f"MOD_QF_core_{x}", s["QF_core"], 1), f"PLL {quoted(x)} QF core mode:", core_items),
        hbox(f"{s['qf']}Channels", channels),
    ])
    return group(s["column"], "", hbox(f"{s['column']}Layout", [
        vbox(f"{s['column']}Left", [vco, sas], stretch=[4, 9]),
        vbox(f"{s['column']}Right", [loop, pll, qf], stretch=[4, 7, 0]),
    ], stretch=[1, 1], margins=(4, 4, 4, 4)), close=False)


def shared():
    def shared_combo(field, position, width, caption, items):
        return combo_row(qz(field, position, width), caption, items)

    status = inner_box("groupBox_6", "", [
        shared_combo("R1_st", 992, 4, "R1_st", numbers(16)),
        shared_combo("C1_st", 996, 4, "C1_st", numbers(16)),
        hbox("C2_stRow", [caption_label("C2_st", "C2_st"), line_edit("lineEdit"), spin(qz("C2_st", 1000, 5))]),
    ])
    multiplier = inner_box("groupBox_37", "Frequency multiplier", [
        shared_combo("FMult_BC_MD", 419, 1, "FMult_BC_MD", ["from FMult_BC_reg", "automatic "]),
        shared_combo("FMult_BC_reg", 420, 2, "Frequency multiplier \nresonance adjustment ",
                     ["maximum frequency", "almost maximum frequency", "almost minimum frequency",
                      "minimum frequency"]),
        shared_combo("FMult_BC_shift", 422, 2, "Sign value of the shift ", ["0", "1", "0", "-1"]),
        shared_combo("FMult_BC", 896, 2, "FMult_BC (status)", numbers(4)),
    ])
    plls = [f"PLL {quoted('A')}", f"PLL {quoted('B')}"]
    modes = ["manual ", "automatic "]
    lo_test = qz("LOTest_IT", 986, 1)
    settings = inner_box("groupBox_9", "", [
        shared_combo("PLL_RC_STATUS_SRC", 1005, 1, "PLL select for loop filter coefficients ", plls),
        shared_combo("PLL_RC_MD", 1006, 1, "PLL loop filter coefficients selection mode", modes),
        shared_combo("PLL_RCBAND_MD", 1007, 1, "Comparison frequency band selection mode", modes),
        shared_combo("PLL_DAC", 980, 4, "VCO control voltage",
                     ["0 V", "0.112 V", "0.225 V", "0.337 V", "0.449 V", "0.562 V", "0.675 V", "0.787 V", "0.899 V",
                      "1.011 V", "1.124 V", "1.236 V", "1.349 V", "1.461 V", "1.574 V", "1.687 V"]),
        check(qz("PLL_DAC_A_EN", 978, 1), f"PLL {quoted('A')} DAC enable"),
        check(qz("PLL_DAC_B_EN", 979, 1), f"PLL {quoted('B')} DAC enable"),
        shared_combo("CFB_MD", 599, 1, "Clock frequency buffer mode",
                     ["LO test frequency output", "clock frequency output"]),
        hbox("LOTestRow", [check(qz("LOTest_EN", 987, 1), "LOTest"),
                           caption_label("LOTest_IT", "Source:", align=RIGHT_VCENTER), combo(lo_test, plls)]),
        check(qz("PLL_Ready_Ignore", 480, 1), "Ignore PLL ready status"),
    ])
    return group("groupBox_5", "", vbox("groupBox_5Layout", [
        shared_combo("QF_Buf_CC", 530, 2, "Quadrature former \noutput bufferCC",
                     ["0.8 mA", "0.96 mA", "1.12 mA", "1.28 mA"]),
        hbox("statusAndMultiplier", [status, multiplier]),
        settings,
    ]), close=False)


def synthesizers():
    layout = Layout("QHBoxLayout", "horizontalLayout", [synthesizer("A"), shared(), synthesizer("B")])
    return form("GrThynA", (1548, 515), "Synthesizer A/B Service settings", layout,
                window_style("GrThynA", "background-color: #FFFFFF;"), resources=[BULBS_QRC])
