"""Builds Qt Designer form files (.ui) from a small tree of widgets and layouts.

The tree is written the way Designer itself writes a form (one-blank indent, properties
before items, translatable <string> texts), so the output opens, edits and saves in
Designer without churn, and uic turns it into the usual Ui_ class.
"""

from xml.sax.saxutils import escape

BULBS_QRC = "../resources/bulbs.qrc"
IMAGES_QRC = "../resources/images.qrc"


class Prop:
    """One <property>: kind is string, nstring (not translated), number, bool, enum, set,
    size, rect, sizepolicy or pixmap."""

    def __init__(self, name, kind, value, stdset=True):
        self.name, self.kind, self.value, self.stdset = name, kind, value, stdset

    def lines(self, ind):
        head = f'{ind}<property name="{self.name}"' + ("" if self.stdset else ' stdset="0"') + ">"
        return [head] + value_lines(self.kind, self.value, ind + " ") + [f"{ind}</property>"]


def value_lines(kind, value, ind):
    if kind in ("string", "nstring"):
        attr = ' notr="true"' if kind == "nstring" else ""
        if value == "":
            return [f"{ind}<string{attr}/>"]
        return [f"{ind}<string{attr}>{escape(value)}</string>"]
    if kind == "number":
        return [f"{ind}<number>{value}</number>"]
    if kind == "bool":
        return [f"{ind}<bool>{'true' if value else 'false'}</bool>"]
    if kind in ("enum", "set"):
        return [f"{ind}<{kind}>{value}</{kind}>"]
    if kind == "size":
        w, h = value
        return [f"{ind}<size>", f"{ind} <width>{w}</width>", f"{ind} <height>{h}</height>", f"{ind}</size>"]
    if kind == "rect":
        x, y, w, h = value
        return [f"{ind}<rect>", f"{ind} <x>{x}</x>", f"{ind} <y>{y}</y>", f"{ind} <width>{w}</width>",
                f"{ind} <height>{h}</height>", f"{ind}</rect>"]
    if kind == "sizepolicy":
        h, v = value
        return [f'{ind}<sizepolicy hsizetype="{h}" vsizetype="{v}">', f"{ind} <horstretch>0</horstretch>",
                f"{ind} <verstretch>0</verstretch>", f"{ind}</sizepolicy>"]
    if kind == "pixmap":
        return [f'{ind}<pixmap resource="{BULBS_QRC}">{value}</pixmap>']
    raise ValueError(kind)


class Widget:
    """A widget with its properties, its combo items, and either one layout or, for a tab
    widget, its pages (Widgets that carry a "title" attribute)."""

    def __init__(self, cls, name, props=(), items=(), layout=None, pages=(), title=None):
        self.cls, self.name = cls, name
        self.props, self.items = list(props), list(items)
        self.layout, self.pages, self.title = layout, list(pages), title

    def lines(self, ind):
        out = [f'{ind}<widget class="{self.cls}" name="{self.name}">']
        for p in self.props:
            out += p.lines(ind + " ")
        if self.title is not None:
            out += [f'{ind} <attribute name="title">'] + value_lines("string", self.title, ind + "  ")
            out += [f"{ind} </attribute>"]
        for text in self.items:
            out += [f"{ind} <item>"] + Prop("text", "string", text).lines(ind + "  ") + [f"{ind} </item>"]
        if self.layout is not None:
            out += self.layout.lines(ind + " ")
        for page in self.pages:
            out += page.lines(ind + " ")
        return out + [f"{ind}</widget>"]


class Spacer:
    def __init__(self, name, orientation, size, size_type=None):
        self.name, self.orientation, self.size, self.size_type = name, orientation, size, size_type

    def lines(self, ind):
        props = [Prop("orientation", "enum", self.orientation)]
        if self.size_type:
            props.append(Prop("sizeType", "enum", self.size_type))
        props.append(Prop("sizeHint", "size", self.size, stdset=False))
        out = [f'{ind}<spacer name="{self.name}">']
        for p in props:
            out += p.lines(ind + " ")
        return out + [f"{ind}</spacer>"]


class Layout:
    """A box layout. items are Widgets, Layouts or Spacers, or (item, alignment) pairs;
    stretch is a list with one factor per item; margins is (left, top, right, bottom)."""

    def __init__(self, cls, name, items, stretch=None, spacing=None, margins=None):
        self.cls, self.name, self.items = cls, name, list(items)
        self.stretch, self.spacing, self.margins = stretch, spacing, margins
        if stretch is not None and len(stretch) != len(self.items):
            raise ValueError(f"{name}: {len(stretch)} stretch factors for {len(self.items)} items")

    def lines(self, ind):
        attrs = f' class="{self.cls}" name="{self.name}"'
        if self.stretch is not None:
            attrs += ' stretch="' + ",".join(str(s) for s in self.stretch) + '"'
        out = [f"{ind}<layout{attrs}>"]
        if self.spacing is not None:
            out += Prop("spacing", "number", self.spacing).lines(ind + " ")
        if self.margins is not None:
            for side, m in zip(("left", "top", "right", "bottom"), self.margins):
                out += Prop(side + "Margin", "number", m).lines(ind + " ")
        for item in self.items:
            child, align = item if isinstance(item, tuple) else (item, None)
            out.append(f"{ind} <item" + (f' alignment="{align}"' if align else "") + ">")
            out += child.lines(ind + "  ")
            out.append(f"{ind} </item>")
        return out + [f"{ind}</layout>"]


def form(cls, size, title, layout, style=None, resources=()):
    """The whole .ui text of a top-level QWidget form named after its class."""
    window = Widget("QWidget", cls, [Prop("geometry", "rect", (0, 0) + tuple(size)),
                                     Prop("windowTitle", "string", title)]
                    + ([Prop("styleSheet", "nstring", style)] if style is not None else []),
                    layout=layout)
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<ui version="4.0">', f" <class>{cls}</class>"]
    out += window.lines(" ")
    if resources:
        out += [" <resources>"] + [f'  <include location="{r}"/>' for r in resources] + [" </resources>"]
    else:
        out.append(" <resources/>")
    out += [" <connections/>", "</ui>"]
    return "\n".join(out) + "\n"
