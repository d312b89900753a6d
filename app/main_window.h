#pragma once
#include <QPushButton>
#include <QWidget>

#include "app/chart_view.h"
#include "chart/chart.h"

namespace chartfile {

// The main window: three buttons above two charts, at the positions of its
// stored layout. The fields are references to parts the window owns.
class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  TChart* Chart1;
  TLineSeries* Series1;  // the first "create" frees it
  TChart* Chart2;
  TLineSeries* LineSeries1;  // the first "load" frees it

  // "create", "save" and "load". They throw on failure; a click runs them
  // through the window's error handler.
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);

  ChartView* chartView1() const { return view1_; }
  ChartView* chartView2() const { return view2_; }

  // The stored layout's outer window size and screen position.
  static constexpr QRect kOuterGeometry{197, 106, 961, 472};

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  using Handler = void (TForm1::*)(QObject*);
  QPushButton* addButton(const QString& caption, QRect geometry, Handler handler);
  void runCommand(Handler handler, QObject* sender);
  void fitOuterGeometry(int triesLeft);

  TChart chart1_;
  TChart chart2_;
  ChartView* view1_;  // children, deleted before the charts they draw
  ChartView* view2_;
  bool placed_ = false;  // the outer size has been set once; the user may change it since
};

// The one main window, while it exists.
extern TForm1* Form1;

}  // namespace chartfile
