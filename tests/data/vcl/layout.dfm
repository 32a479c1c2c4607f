object LayoutForm: TLayoutForm
  Left = 100
  Top = 80
  Caption = 'Layout'
  ClientHeight = 300
  ClientWidth = 400
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  KeyPreview = True
  OldCreateOrder = False
  Position = poDesigned
  OnCreate = FormCreate
  OnKeyDown = FormKeyDown
  PixelsPerInch = 96
  TextHeight = 13
  object TopPanel: TPanel
    Left = 0
    Top = 0
    Width = 400
    Height = 41
    Align = alTop
    Caption = 'Tools'
    TabOrder = 0
    DesignSize = (
      400
      41)
    object OkButton: TButton
      Left = 317
      Top = 8
      Width = 75
      Height = 25
      Anchors = [akTop, akRight]
      Caption = 'OK'
      Default = True
      ModalResult = 1
      TabOrder = 0
      OnClick = OkButtonClick
    end
  end
  object BottomPanel: TPanel
    Left = 0
    Top = 259
    Width = 400
    Height = 41
    Align = alBottom
    BevelOuter = bvLowered
    TabOrder = 1
    DesignSize = (
      400
      41)
    object CloseButton: TButton
      Left = 317
      Top = 8
      Width = 75
      Height = 25
      Anchors = [akRight, akBottom]
      Cancel = True
      Caption = 'Close'
      ModalResult = 2
      TabOrder = 1
    end
    object MiddleButton: TButton
      Left = 150
      Top = 8
      Width = 100
      Height = 25
      Anchors = []
      Caption = 'Middle'
      TabOrder = 0
    end
  end
  object Map: TPaintBox
    Left = 0
    Top = 41
    Width = 400
    Height = 218
    Align = alClient
    Color = clWhite
    ParentColor = False
    OnMouseDown = MapMouseDown
    OnPaint = MapPaint
  end
  object Tick: TTimer
    Enabled = False
    Interval = 20
    OnTimer = TickTimer
  end
end
