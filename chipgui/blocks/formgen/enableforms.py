"""The block enable and ECO forms: mostly one check box per bit."""

from parts import check, combo, field_of, group, hbox, label, qz, row, tight, vbox, vline, vspacer, window_style
from uiwriter import IMAGES_QRC, form


def named_check(name):
    """A check box captioned with its own field name."""
    return check(name, field_of(name)[0])


def column(layout_name, names):
    return vbox(layout_name, [named_check(n) for n in names])


def block_enable():
    common = [qz("RS_EN", 521, 1), qz("IRC_EN_st", 901, 1), qz("IRC_EN_reg", 526, 1), qz("CDIV_EN", 527, 1),
              qz("CFB_EN", 525, 1), qz("CFB_LDO_EN", 524, 1), qz("ROB_EN", 523, 1), qz("ROB_LDO_EN", 522, 1)]
    clocks = [qz("CLK_LVDS_EN", 596, 1), qz("SPL_CORE_EN", 963, 1), qz("SVLI_EN", 416, 1), qz("CLK_RO_EN", 597, 1),
              qz("CLK_ADC_EN_reg", 910, 1), qz("CLK_ADC_EN_st", 900, 1)]
    left = group("groupBox_2", "Common", vbox("verticalLayout", [named_check(n) for n in common] + [
        vspacer("verticalSpacer", (20, 40)),
        group("groupBox", "GroupBox", column("verticalLayout_2", clocks)),
    ]))

    # Each channel keeps its enables at the same bits of its own registers; these are the
    # positions of bit 7 of those registers for channels 1 to 4.
    mix_ifa = [560, 648, 712, 776]  # registers 70, 81, 89, 97
    lna = [576, 656, 720, 784]      # registers 72, 82, 90, 98
    rf = [608, 672, 736, 800]       # registers 76, 84, 92, 100

    def channel(n):
        i = n - 1
        return [qz(f"LNA{n}_EN", lna[i] + 0, 1), qz(f"LNA{n}_LDO_EN", lna[i] + 1, 1),
                qz(f"SPL_EN{n}", 968 - n, 1), qz(f"IFA{n}_EN", mix_ifa[i] + 3, 1),
                qz(f"IFA{n}_LVDS_EN", mix_ifa[i] + 6, 1), qz(f"IFA{n}_CMext_EN", mix_ifa[i] + 7, 1),
                qz(f"IFA{n}_LDO_EN", mix_ifa[i] + 4, 1), qz(f"IFA{n}_BUF_LDO_EN", mix_ifa[i] + 5, 1),
                qz(f"MIX{n}_EN", mix_ifa[i] + 0, 1), qz(f"MIX{n}_LDO_EN", mix_ifa[i] + 1, 1),
                qz(f"EN_MUXout_{n}", 915 + n, 1), qz(f"RF{n}_agc_EN", rf[i] + 4, 1)]

    channel_boxes = [("groupBox_4", "Ch1", 1), ("groupBox_7", "Ch2", 2), ("groupBox_5", "Ch3", 3),
                     ("groupBox_6", "Ch4", 4)]
    channels = hbox("horizontalLayout_2", [
        group(box, title, column(f"verticalLayout_{3 + n}", channel(n))) for box, title, n in channel_boxes])

    def synthesizer(box, title, n, first, second):
        return group(box, title, hbox(f"horizontalLayout_{2 + n}", [
            column(f"verticalLayout_{7 + 2 * n}", first), column(f"verticalLayout_{8 + 2 * n}", second)]))

    synth_a = synthesizer("groupBox_8", "A", 1,
                          [qz("RDIV_A_EN", 428, 1), qz("NDIV_A_EN", 429, 1), qz("VCO_HF_A_EN", 426, 1),
                           qz("VCO_LF_A_EN", 425, 1), qz("PLL_LDO_A_EN", 424, 1)],
                          [qz("EN_QF_FMult_A", 912, 1), qz("EN_QF_PhRo_A", 915, 1), qz("EN_QF_core_A", 927, 1),
                           qz("PFD_CP_A_EN", 427, 1)])
    synth_b = synthesizer("groupBox_10", "B", 2,
                          [qz("RDIV_B_EN", 476, 1), qz("NDIV_B_EN", 477, 1), qz("VCO_HF_B_EN", 474, 1),
                           qz("VCO_LF_B_EN", 473, 1), qz("PLL_LDO_B_EN", 472, 1)],
                          [qz("EN_QF_FMult_B", 913, 1), qz("EN_QF_PhRo_AB", 914, 1), qz("EN_QF_core_B", 926, 1),
                           qz("PFD_CP_B_EN", 475, 1)])
    right = group("groupBox_3", "", vbox("verticalLayout_8", [
        channels,
        named_check(qz("EN_QF_core_AB", 925, 1)),
        hbox("horizontalLayout_5", [synth_a, synth_b]),
    ]))
    return form("GrEnable", (757, 518), "Block Enable", tight(hbox("horizontalLayout", [left, right]), 4))


def eco():
    masks = [
        [qz("MIX_ECO_mask", 395, 1), qz("MIX_LDO_ECO_mask", 932, 1), qz("LNA_ECO_mask", 394, 1),
         qz("LNA_LDO_ECO_mask", 931, 1)],
        [qz("IFA_ECO_mask", 397, 1), qz("IFA_LDO_ECO_mask", 934, 1), qz("IFA_LVDS_ECO_mask", 398, 1),
         qz("IFA_BUF_LDO_ECO_mask", 935, 1)],
        [qz("PLL_LVDS_ECO_mask", 399, 1), qz("PLL_LDO_ECO_mask", 933, 1), qz("QF_ECO_mask", 396, 1),
         qz("SPL_ECO_mask", 393, 1)],
    ]
    mask_box = group("groupBox_11", "ECO mask", hbox("horizontalLayout", [
        column(f"verticalLayout_{2 + i}", names) for i, names in enumerate(masks)]))

    values = ["0", "1", "2", "3"]

    def value_row(layout_name, name):
        field = field_of(name)[0]
        return row(layout_name, label(f"{field}LabelG", field), combo(name, values))

    lna = group("groupBox_5", "LNA", vbox("verticalLayout_5", [
        check(qz("LNA_CS_ECO", 938, 1), "LNA CS ECO"),
        hbox("horizontalLayout_3", [
            vbox("verticalLayout_6", [
                check(qz("LNA_Gcomp_ECO_L", 947, 1), "LNA L Gcomp ECO"),
                value_row("horizontalLayout_4", qz("LNA_CC_ECO_L", 948, 2)),
                value_row("horizontalLayout_5", qz("LNA_CCt_ECO_L", 950, 2)),
            ]),
            vline("line"),
            vbox("verticalLayout_7", [
                check(qz("LNA_Gcomp_ECO_S", 939, 1), "LNA S Gcomp ECO"),
                value_row("horizontalLayout_6", qz("LNA_CC_ECO_S", 940, 2)),
                value_row("horizontalLayout_7", qz("LNA_CCt_ECO_S", 942, 2)),
            ]),
        ]),
    ]))
    mix = group("groupBox", "MIX", vbox("verticalLayout_8", [
        check(qz("MIX_CS_ECO", 937, 1), "MIX CS ECO"),
        value_row("horizontalLayout_8", qz("MIX_GC_ECO", 952, 2)),
        value_row("horizontalLayout_9", qz("MIX_CC_ECO", 954, 2)),
        value_row("horizontalLayout_10", qz("MIX_LOB_CC_ECO", 956, 2)),
        value_row("horizontalLayout_11", qz("MIX_POLYBUF_CC_ECO", 958, 2)),
    ]))
    layout = vbox("verticalLayout", [mask_box, hbox("horizontalLayout_2", [lna, mix])])
    style = window_style("grLostW", "margin-top: 0ex;", "background-image:url(:/bg2-min.png);",
                         "background-position: center;")
    return form("grLostW", (489, 303), "ECO", tight(layout, 4), style, resources=[IMAGES_QRC])
