"""The four channel service settings forms: one design, written once here.

Each channel window carries the same 25 fields at the same bits of its own registers, under
its own field names (RF1_ becomes RF2_ and so on), with its own group-box names, and differs
from the others only in the points listed in `differences`.
"""

from parts import check, combo, group, hbox, label, qz, row, tight, vbox
from uiwriter import form

CLASSES = ["GrServA", "GrServB", "GrServC", "GrServD"]

# Field rows in channel 1's form order: (group, field with {n} for the channel, width, kind,
# caption, items, positions of channels 1 to 4).
FIELDS = [
    ("rf", "RF{n}_agc_TP", 2, "combo", "Clock rate", ["1.6 µs", "3.2 µs", "6.4 µs", "12.8 µs"],
     [613, 677, 741, 805]),
    ("rf", "RF{n}_agc_PLR", 1, "combo", "Polarity", ["negative", "positive"], [615, 679, 743, 807]),
    ("rf", "RF{n}_agc_Fc", 2, "combo", "Detector corner", ["50kHz", "70kHz", "120kHz", "410kHz"],
     [610, 674, 738, 802]),
    ("lna", "LNA{n}_CS_reg", 1, "check", "\u0421urrent source temperature dependent", None, [578, 658, 722, 786]),
    ("lna", "LNA{n}_Gcomp_reg", 1, "check", "\u0412egenerating inductor shunting ", None, [579, 659, 723, 787]),
    ("lna", "LNA{n}_FC", 2, "combo", "Load circuit resonance", ["L2/L3/L5 band", "L1 band", "S band"],
     [580, 660, 724, 788]),
    ("lna", "LNA{n}_FCt", 2, "combo", "Adjustment",
     ["lowest frequency", "low frequency", "medium frequency", "high frequency"], [582, 662, 726, 790]),
    ("lna", "LNA{n}_CC_reg", 2, "combo", "Current control", ["200 µA", "300 µA", "400 µA", "500 µA"],
     [604, 668, 732, 796]),
    ("lna", "LNA{n}_CCt_reg", 2, "combo", "Current adjustment", ["+ 0", "+ 100 µA", "+ 200 µA", "+ 300 µA"],
     [608, 672, 736, 800]),
    ("mix", "MIX{n}_CS_reg", 1, "check", "Temperature dependent mode", None, [562, 650, 714, 778]),
    ("mix", "MIX{n}_GC_reg", 2, "combo", "Gain control", ["-1.5 dB", "-2.5 dB", "-3.4 dB", "-4.2 dB"],
     [616, 680, 744, 808]),
    ("mix", "MIX{n}_CC_reg", 2, "combo", "Current control", ["40 µA", "50 µA", "60 µA", "70 µA"],
     [618, 682, 746, 810]),
    ("mix", "MIX{n}_POLYBUF_CC_reg", 2, "combo", "Polyphase filter", ["30 µA", "40 µA", "50 µA", "60 µA"],
     [622, 686, 750, 814]),
    ("mix", "MIX{n}_LOB_CC_reg", 2, "combo", "LO buffer ", ["30 µA", "40 µA", "50 µA", "60 µA"],
     [620, 684, 748, 812]),
    ("ifa", "IFA{n}_MD", 3, "combo", "IFA mode",
     ["linear output, manual gain adjustment ", "linear output, manual gain adjustment ",
      "linear output, linear AGC ", "linear output, linear AGC ",
      "digital output, manual gain adjustment ", "digital output, manual gain adjustment ",
      "digital output, linear AGC", "digital output, digital AGC "], [624, 688, 752, 816]),
    ("ifa", "IFA{n}_CC", 2, "combo", "IFA current control", ["3.33 µA", "5.0 µA", "6.66 µA", "8.3 µA"],
     [630, 694, 758, 822]),
    ("ifa", "IFA{n}_agcTP", 2, "combo", "IFA AGC period select", ["3.2 us", "6.4 us", "12.8 us", "25.8 us"],
     [641, 705, 769, 833]),
    ("ifa", "IFA{n}_BUF_GC", 1, "combo", "Analog buffer gain", ["0dB", "-6dB"], [633, 697, 761, 825]),
    ("ifa", "IFA{n}_BUF_CC", 1, "combo", "Analog buffer additional ", ["+0", "+5 uA"], [632, 696, 760, 824]),
    ("ifa", "IFA{n}_agcAdj_PLR", 1, "combo", "AGC polarity", ["negative", "positive"], [643, 707, 771, 835]),
    ("ifa", "IFA{n}_AGC_RT", 1, "combo", "AGC operation time", ["normal", "fast"], [639, 703, 767, 831]),
    ("ifa", "IFA{n}_ADC_CC", 2, "combo", "IFA1_ADC_CC",
     ["6 ns    / 5 µA", "3.3 ns / 7.5 µA", "2.5 ns /  15 µA", "2 ns    / 17.5 µA"], [628, 692, 756, 820]),
    ("ifa", "IFA{n}_ADC_Offset", 2, "combo", "Offset compensation",
     ["disabled", "disabled", "enabled, without gain", "enabled, with gain"], [634, 698, 762, 826]),
    ("ifa", "IFA{n}_DCOC_TP", 1, "combo", "DC offset compensation ", ["output ", "intput "], [627, 691, 755, 819]),
    ("ifa", "IFA{n}_ADC_DT", 3, "combo", "ADC detector threshold",
     ["48 mV", "55 mV ", "62 mV", "69 mV", "76 mV", "83 mV", "90 mV", "97 mV"], [636, 700, 764, 828]),
]

# Group boxes: (key, title, object name in channels 1 to 4).
GROUPS = [
    ("rf", "RF AGC", ["groupBox_9", "groupBox_10", "groupBox_8", "groupBox_11"]),
    ("lna", "LNA", ["groupBox_19", "groupBox_20", "groupBox_21", "groupBox_22"]),
    ("mix", "Mixer", ["groupBox_12", "groupBox_13", "groupBox_14", "groupBox_15"]),
    ("ifa", "IFA", ["groupBox_3", "groupBox_3", "groupBox_3", "groupBox_3"]),
]


def differences(n):
    """What channel n changes of the one design: the order of its mixer rows and two item
    texts, as {field template: (item index, text)}."""
    mixer_order = ["MIX{n}_GC_reg", "MIX{n}_CC_reg"] if n == 1 else ["MIX{n}_CC_reg", "MIX{n}_GC_reg"]
    items = {}
    if n == 2:
        items["LNA{n}_CCt_reg"] = (0, "+0")
    if n == 4:
        items["MIX{n}_GC_reg"] = (3, "-4.2dB")
    return mixer_order, items


def rows_of(n, key):
    mixer_order, item_changes = differences(n)
    fields = [f for f in FIELDS if f[0] == key]
    if key == "mix":
        swapped = [f for f in fields if f[1] in mixer_order]
        swapped.sort(key=lambda f: mixer_order.index(f[1]))
        it = iter(swapped)
        fields = [next(it) if f[1] in mixer_order else f for f in fields]
    widgets = []
    for _, template, width, kind, caption, items, positions in fields:
        field = template.format(n=n)
        name = qz(field, positions[n - 1], width)
        if kind == "check":
            widgets.append(check(name, caption))
            continue
        items = list(items)
        if template in item_changes:
            index, text = item_changes[template]
            items[index] = text
        widgets.append(row(f"{field}Row", label(f"{field}LabelG", caption), combo(name, items)))
    return widgets


def channel(n):
    boxes = {key: group(names[n - 1], title, vbox(f"{key}Layout", rows_of(n, key))) for key, title, names in GROUPS}
    layout = hbox("horizontalLayout", [
        vbox("leftColumn", [boxes["rf"], boxes["lna"], boxes["mix"]]),
        vbox("rightColumn", [boxes["ifa"]]),
    ])
    return form(CLASSES[n - 1], (547, 490), f"Channel #{n} Service settings", tight(layout, 4))
