#include "mapshow.h"

mapshow::mapshow(QWidget *parent) : QWidget(parent) {}

part *mapshow::ParseObjName(QString OName)
{
    return parseObjectName(OName);
}
