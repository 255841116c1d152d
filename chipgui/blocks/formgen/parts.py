"""The pieces the block forms are made of: register-bound widgets named by the field grammar,
caption labels, rows, group boxes and the common style sheet."""

import re

from uiwriter import Layout, Prop, Spacer, Widget

MAP = "QZ7324v2"
_FIELD_NAME = re.compile(r"^QZ_(.+)_" + MAP + r"_(\d+)_(\d+)(_I)?$")


def field_of(name):
    """(field, position, width) of a register-bound object name of the 8-bit map."""
    m = _FIELD_NAME.match(name)
    if not m:
        raise ValueError(f"not a field name of {MAP}: {name}")
    return m.group(1), int(m.group(2)), int(m.group(3))


def qz(field, position, width, inverted=False):
    return f"QZ_{field}_{MAP}_{position}_{width}" + ("_I" if inverted else "")


def register_tip(name):
    """The tooltip a form gives a register-bound widget: field, register, top bit, width.
    The binding pass replaces it, so it only helps whoever reads the form in Designer."""
    field, position, width = field_of(name)
    return f"{field}: Reg{position // 8}+{7 - position % 8} ({width})\n"


def _tip_props(name, tip):
    if tip is False:
        return []
    return [Prop("toolTip", "string", register_tip(name) if tip is True else tip)]


def check(name, text, tip=True):
    return Widget("QCheckBox", name, _tip_props(name, tip) + [Prop("text", "string", text)])


def combo(name, items, tip=True):
    # Never narrower than its longest item: with a wide font the window grows rather than
    # cutting an item short.
    return Widget("QComboBox", name, [Prop("sizePolicy", "sizepolicy", ("Minimum", "Fixed"))] + _tip_props(name, tip),
                  items=items)


def spin(name, tip=True):
    return Widget("QSpinBox", name, _tip_props(name, tip))


def lamp(name, tip=True, disabled=False):
    """A register-bound label: the binding pass puts an indicator lamp in its place."""
    props = [Prop("enabled", "bool", False)] if disabled else []
    props += [Prop("minimumSize", "size", (20, 20)), Prop("maximumSize", "size", (20, 20))]
    props += _tip_props(name, tip)
    props += [Prop("pixmap", "pixmap", ":/Bulb-disabled.png")]
    return Widget("QLabel", name, props)


def label(name, text, width=None, min_width=None, align=None):
    props = []
    if width is not None:
        props += [Prop("minimumSize", "size", (width, 0)), Prop("maximumSize", "size", (width, 16777215))]
    elif min_width is not None:
        props += [Prop("minimumSize", "size", (min_width, 0))]
    props.append(Prop("text", "string", text))
    if align:
        props.append(Prop("alignment", "set", align))
    return Widget("QLabel", name, props)


def line_edit(name):
    return Widget("QLineEdit", name)


def vline(name):
    return Widget("Line", name, [Prop("orientation", "enum", "Qt::Vertical")])


def hbox(name, items, **kw):
    return Layout("QHBoxLayout", name, items, **kw)


def vbox(name, items, **kw):
    return Layout("QVBoxLayout", name, items, **kw)


def row(name, caption, *widgets, **kw):
    """A caption label followed by its widgets on one line, a little apart."""
    kw.setdefault("spacing", ROW_SPACING)
    return hbox(name, [caption] + list(widgets), **kw)


# Spacing and margins of the small forms: their initial sizes were drawn for a compact
# platform font, so the boxes keep close together.
TIGHT_SPACING = 2
TIGHT_MARGINS = (4, 4, 4, 4)
ROW_SPACING = 6


def tight(layout, spacing=TIGHT_SPACING):
    """Gives a layout the close spacing and margins of the small forms, unless it has its own."""
    if layout.spacing is None:
        layout.spacing = spacing
    if layout.margins is None:
        layout.margins = TIGHT_MARGINS
    return layout


def group(name, title, layout, close=True):
    return Widget("QGroupBox", name, [Prop("title", "string", title)], layout=tight(layout) if close else layout)


def vspacer(name, size):
    return Spacer(name, "Qt::Vertical", size)


def tab_page(name, title, layout):
    return Widget("QWidget", name, layout=layout, title=title)


def tab_widget(name, pages, current=0):
    return Widget("QTabWidget", name, [Prop("currentIndex", "number", current)], pages=pages)


# The group-box rules four of the forms share, followed by a rule for the window itself.
COMMON_RULES = """QGroupBox {
    border: 2px solid #111C24;
    border-radius: 5px;
    margin-top: 6px;
    background-color:  rgba(255, 255, 255, 255);
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top center;
    padding: 0 3px;
    border: 2px solid  #111C24;
    border-radius: 5px;
    background-color: #FFFFFF;
}
"""


def window_style(cls, *declarations):
    body = "".join(f"    {d}\n" for d in declarations)
    return COMMON_RULES + f"QWidget#{cls} {{\n{body}}}"
