"""The AOK, splitter, LPF autocalibration and common service settings forms."""

from parts import (check, combo, field_of, group, hbox, label, lamp, line_edit, qz, register_tip, row,
                   spin, tab_page, tab_widget, tight, vbox, window_style)
from uiwriter import BULBS_QRC, form

MICRO = "\u00b5"


def aok():
    boxes = [
        ("SVFI_AOK_EN", 49, "Supply voltage failure indicator "),
        ("SAS_AOK_EN", 50, "SAS status"),
        ("CFAS_AOK_EN", 51, "Service status"),
        ("LD_AOK_EN", 52, "PLL lock indicator"),
        ("Vco_CV_AOK_EN", 53, "VCO voltage comparator status"),
        ("RF_AGC_AOK_EN", 54, "RF AGC state"),
        ("StdBy_AOK_EN", 55, "StdBy mode"),
    ]
    layout = vbox("verticalLayout", [check(qz(f, p, 1), text) for f, p, text in boxes])
    style = window_style("grAOK", "background-color: #FFFFFF;", "margin-top: 0ex;")
    return form("grAOK", (229, 204), "AOK", tight(layout, 4), style)


def splitter():
    inner = vbox("verticalLayout_4", [
        check(qz("SPL_CS", 961, 1), "External current source"),
        row("horizontalLayout_2", label("label_4", "Gain control"),
            combo(qz("SPL_GC", 962, 1), ["low gain", "high gain"], tip=False)),
        row("horizontalLayout_131", label("SPL_CC_REPLabelG", "Output stage current control"),
            combo(qz("SPL_CC_REP", 972, 2), [f"{c} {MICRO}A" for c in (160, 180, 200, 220)])),
        row("horizontalLayout_130", label("SPL_CC_CORELabelG", "Core current control"),
            combo(qz("SPL_CC_CORE", 974, 2), [f"{c} {MICRO}A" for c in (180, 190, 200, 210)])),
    ])
    layout = vbox("verticalLayout", [group("groupBox_2", "Splitter", inner)])
    return form("grSPL", (339, 147), "Splitter", tight(layout, 4), window_style("grSPL", "background-color: #FFFFFF;"))


def readout_row(layout_name, field, position, width, caption):
    """Caption, readout and spin box of a field whose readout the main window keeps."""
    return hbox(layout_name, [label(f"LabelG_{field}_QZ7324v2", caption), line_edit(f"Extension_{field}_QZ7324v2"),
                              spin(qz(field, position, width))])


def lpf_autocalibration():
    # The lamps' tooltips in the form name the main form's AOK bit; the binding pass puts
    # each lamp's own register description in their place.
    lamp_tip = "AOK: Reg7+4 (1)\n"
    modes = ["direct control ", "with calibration"]
    lpf = group("groupBox_23", "LPF", vbox("verticalLayout_3", [
        row("horizontalLayout_134", label("LPF_freqLabelG", "LPF oscillator pulses count"),
            spin(qz("LPF_freq", 1008, 9))),
        row("horizontalLayout_135", label("LPF_DivRLabelG", "LPF oscillator divider ratio"),
            spin(qz("LPF_DivR", 1018, 6))),
        row("horizontalLayout_112", label("LPF_OscDefLabelG", "CFAS reference code (?)"),
            spin(qz("LPF_OscDef", 840, 7))),
    ]))
    status = group("groupBox", "Status", vbox("verticalLayout_2", [
        readout_row("horizontalLayout_115", "LpfOscCode_st", 857, 7, "LPF oscillator control code"),
        readout_row("horizontalLayout_118", "LPF_delta", 880, 8, "LPF oscillator frequency delta"),
        readout_row("horizontalLayout_116", "LPF_code", 864, 7, "LPF cut-off frequency code status"),
    ]))
    channels = group("groupBox_2", "", vbox("verticalLayout_4", [
        row(f"horizontalLayout_{5 + ch}", label(f"label_{3 + ch}", f"Channel #{ch} LPF mode"),
            combo(qz(f"LPF_MD_{ch}", 856 - ch, 1), modes))
        for ch in (1, 2, 3, 4)
    ] + [
        row("horizontalLayout_4", label("label_2", "IFA AGC adjustment system Down indicator"),
            lamp(qz("IFA_AGC_DOWN", 902, 1), tip=lamp_tip, disabled=True)),
        row("horizontalLayout_5", label("label_3", "IFA AGC adjustment system Up indicator"),
            lamp(qz("IFA_AGC_UP", 903, 1), tip=lamp_tip, disabled=True)),
    ]))
    layout = vbox("verticalLayout", [
        hbox("horizontalLayout", [
            check(qz("LPF4_Test_EN", 990, 1), "LPF test"),
            check(qz("LPF_Osc_EN_reg", 847, 1), "LPF oscillator"),
            check(qz("LPF_OSC_Test_EN", 989, 1), "LPF calibration oscillator test mode"),
        ]),
        row("horizontalLayout_2", label("label", "LPF test mode"),
            combo(qz("LPF4_Test_MD", 991, 1), ["OUTP filter ", "OUTN filter "])),
        row("horizontalLayout_114", label("LPF_OSC_CCLabelG", "LPF oscillator current control"),
            combo(qz("LPF_OSC_CC", 850, 2), [f"{c} {MICRO}A" for c in ("3.33", "5.00", "6.66", "8.32")])),
        row("horizontalLayout_113", label("LPF_ACS_PauseLabelG", "The number of  periods before calibration"),
            combo(qz("LPF_ACS_Pause", 848, 2), ["1023", "2047", "8191", "65535"])),
        readout_row("horizontalLayout_117", "cntPulses", 871, 9, "LPF adjustment system counter state"),
        hbox("horizontalLayout_3", [lpf, status]),
        channels,
    ], stretch=[0, 0, 0, 0, 0, 0, 1])
    return form("GrServiceLPF", (505, 469), "LPF autocalibration system service settings", tight(layout, 4),
                resources=[BULBS_QRC])


def common_service():
    def labelled(layout_name, label_name, caption, widget):
        return row(layout_name, label(label_name, caption), widget)

    two_bits = ["0", "1", "2", "3"]
    rob_tip = register_tip(qz("ROB_LDO_V", 532, 2))  # the form's ROB tooltips all name this field
    start = group("StartQZ7324v2", "", vbox("verticalLayout", [
        hbox("horizontalLayout", [check(qz("PILOT_EN", 970, 1), "Test pilot signal")]),
        labelled("horizontalLayout_5", "label_3", "Test pilot signal power control",
                 combo(qz("PILOT_PC", 971, 1), ["high power (-45dBm)", "nominal power (-60dB)"])),
        labelled("horizontalLayout_18", "TS_DIO_MD_labelG", "TS element type",
                 combo(qz("TS_DIO_MD", 911, 1), ["diode", "resistor"])),
        labelled("horizontalLayout_14", "label_4", "Supply voltage level indicator ",
                 combo(qz("SVLI_TP", 417, 1), ["from SV_LVL", "from detector output"])),
        labelled("horizontalLayout_132", "IFA_TestDigOutLabelG", "IFA digital output test mode",
                 combo(qz("IFA_TestDigOut", 976, 2),
                       ["disabled", "disabled", "low logic-level test", "high logic-level test"])),
        labelled("horizontalLayout_4", "label_2", "Clock frequency source",
                 combo(qz("CLK_IT", 598, 1), ["from PLL \u201cA\u201d", "from PLL \u201cB\u201d"])),
        labelled("horizontalLayout_2", "label", "Supply voltage level ",
                 combo(qz("SV_LVL", 418, 1), ["VCC \u2265 2.85V", "VCC < 2.85V"])),
        labelled("horizontalLayout_68", "MIX_VCM_MDLabelG", "Polyphase filter buffer output ",
                 combo(qz("MIX_VCM_MD", 600, 2), ["local resistive divider", "voltage from IFA",
                                                  "pmos mirror operating point", "pmos mirror operating point"])),
    ]))
    rob = group("groupBox_35", "ROB", vbox("verticalLayout_36", [
        labelled("horizontalLayout_47", "ROB_LDO_VLabelG", "Supply voltage ",
                 combo(qz("ROB_LDO_V", 532, 2), ["1.8V", "2.4V", "2.7V", "VCC"])),
        labelled("horizontalLayout_112", "label_8", "Input type", combo(qz("ROB_CE", 534, 1), ["AC", "DC"], rob_tip)),
        labelled("horizontalLayout_113", "label_9", "Current control",
                 combo(qz("ROB_CC", 535, 1), [f"270 {MICRO}A", f"335 {MICRO}A"], rob_tip)),
    ]))
    reserve_rows = [
        labelled("horizontalLayout_3", "Open_ReserveLabelG", "Open_Reserve", spin(qz("Open_Reserve", 104, 5))),
        labelled("horizontalLayout_121", "Common_ReserveLabelG", "Common_Reserve",
                 spin(qz("Common_Reserve", 904, 6))),
    ]
    for layout_name, name in [("horizontalLayout_95", qz("MIX4_RSRV_CC", 794, 2)),
                              ("horizontalLayout_48", qz("MIX4_Reserve", 552, 2)),
                              ("horizontalLayout_76", qz("MIX3_RSRV_CC", 730, 2)),
                              ("horizontalLayout_49", qz("MIX3_Reserve", 554, 2)),
                              ("horizontalLayout_56", qz("MIX2_RSRV_CC", 666, 2)),
                              ("horizontalLayout_50", qz("MIX2_Reserve", 556, 2)),
                              ("horizontalLayout_21", qz("MIX1_Reserve", 558, 2)),
                              ("horizontalLayout_25", qz("MIX1_RSRV_CC", 602, 2))]:
        field = field_of(name)[0]
        reserve_rows.append(labelled(layout_name, f"{field}LabelG", "Reserved bits ", combo(name, two_bits)))
    tabs = tab_widget("tabWidget", [
        tab_page("tab", "Settings", tight(vbox("verticalLayout_2", [start, rob]), 4)),
        tab_page("tab_2", "Reserve", tight(vbox("verticalLayout_7", [group("groupBox_2", "", vbox("verticalLayout_6",
                                                                                           reserve_rows))]), 4)),
    ])
    return form("GrTest", (388, 415), "Common service settings", tight(vbox("verticalLayout_5", [tabs]), 4))
