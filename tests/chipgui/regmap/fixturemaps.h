/*
 * Parses a fixed set of object names once. records owns the resulting parts, and fieldMaps indexes
 * the same pointers by map and then by field name, so a test can hand a map's fields to a model
 * and find a record through field(). The set includes the overlapping IFA pair and a field ending
 * in the last byte of each map.
 */
#pragma once

// Field records of the two maps as the forms bind them, for the map window's tests.
#include "mapshow.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <vector>

struct FixtureMaps
{
    std::vector<std::unique_ptr<part>> records;
    // Non-owning pointers into records; they stay valid as long as this object lives.
    QMap<QString, QMap<QString, part *>> fieldMaps;
    // Per-map bit counts and register widths that match the RegMapClass maps the tests build: 128
    // bytes for QZ7324v2 and 8 bytes for NumSelQZ7324.
    QMap<QString, int> bitCounts{{"QZ7324v2", 1024}, {"NumSelQZ7324", 64}};
    QMap<QString, int> widths{{"QZ7324v2", 8}, {"NumSelQZ7324", 16}};

    FixtureMaps()
    {
        for (const char *name :
             {"QZ_ID_QZ7324v2_0_13", "QZ_FREF_FAULT_QZ7324v2_58_1_I", "QZ_IFA_GainSt_QZ7324v2_72p80_2p5",
              "QZ_IFA_ManGCSt_QZ7324v2_83_5", "QZ_CDIV_R_QZ7324v2_91_5", "QZ_LAST_QZ7324v2_1016_8",
              "QZ_IFA1_GainSt_NumSelQZ7324_8p0_3p2", "QZ_TOP_NumSelQZ7324_48_16"}) {
            part *record = mapshow::ParseObjName(QString::fromLatin1(name));
            records.emplace_back(record);
            fieldMaps[record->regMap].insert(record->name, record);
        }
    }
    // Searches both maps in parse order and returns the first record with that name, or nullptr
    // when there is none.
    part *field(const QString &name)
    {
        for (auto &record : records)
            if (record->name == name)
                return record.get();
        return nullptr;
    }
};
