#pragma once
// Three octaves of piano keys from a given note, each coloured and labelled as the caller says. Every key is a
// child widget named by the prefix and its note number ("hpKey60"), so a tap reaches the caller with the key's note.
#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace brovane::synth_model {

// A key's outline: square at the top, its two lower corners rounded by `radius`.
QPainterPath keyOutline(const QRectF& r, double radius);

class MiniKeyboard : public QWidget {
  public:
    static constexpr int keyCount = 36;
    using OnTap = std::function<void(int note)>;

    MiniKeyboard(QString keyPrefix, int lowest, std::map<int, QColor> colours, std::map<int, QString> labels,
                 OnTap onTap, int height, QWidget* parent = nullptr);

    // Shows other keys, colours, labels or tap; the keys are made anew only when the lowest note changed.
    void setKeys(int lowest, std::map<int, QColor> colours, std::map<int, QString> labels, OnTap onTap);
    int lowest() const { return m_lowest; }
    static bool isBlack(int note);

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Key;
    void makeKeys();
    void placeKeys();

    QString m_prefix;
    int m_lowest;
    std::map<int, QColor> m_colours;
    std::map<int, QString> m_labels;
    OnTap onTap_;
    std::vector<Key*> m_keys;
};

} // namespace brovane::synth_model
