{ Free Pascal's tag 21 is its own Unicode string (the platform's is a double),
  so wide-string properties stay out of these trees.
  A reference implementation of the component-stream form, used as a black box:
    filer_oracle values FILE   writes a table of tagged values
    filer_oracle write FILE    writes a component tree
    filer_oracle text FILE     prints the text form of a binary stream
    filer_oracle read FILE     reads a component tree and prints its values }
program filer_oracle;
{$mode delphi}{$H+}
uses Classes, SysUtils;

type
  TWidgetShape = (wsRect, wsCircle, wsStar);
  TWidgetOption = (woBorder, woShadow, woGlow, woFrame);
  TWidgetOptions = set of TWidgetOption;

  TFontish = class(TPersistent)
  private FName: string; FSize: Integer;
  public constructor Create;
  published
    property Name: string read FName write FName;
    property Size: Integer read FSize write FSize default 10;
  end;

  TCaptionItem = class(TCollectionItem)
  private FCaption: string; FValue: Integer;
  published
    property Caption: string read FCaption write FCaption;
    property Value: Integer read FValue write FValue default 0;
  end;

  TWidget = class(TComponent)
  private
    FLeft: Integer; FShape: TWidgetShape; FOptions: TWidgetOptions; FRatio: Double;
    FSmall: Single; FMoney: Currency; FWhen: TDateTime; FCaption: string;
    FBig: Int64; FVisible: Boolean; FFont: TFontish; FItems: TCollection; FLines: TStrings;
    FLink: TComponent; FOnClick: TNotifyEvent; FData: TMemoryStream;
    procedure ReadData(S: TStream);
    procedure WriteData(S: TStream);
    procedure SetFont(F: TFontish);
    procedure SetItems(C: TCollection);
    procedure SetLines(L: TStrings);
  protected
    procedure DefineProperties(Filer: TFiler); override;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
  published
    property Left: Integer read FLeft write FLeft default 0;
    property Shape: TWidgetShape read FShape write FShape default wsRect;
    property Options: TWidgetOptions read FOptions write FOptions;
    property Ratio: Double read FRatio write FRatio;
    property Small: Single read FSmall write FSmall;
    property Money: Currency read FMoney write FMoney;
    property When: TDateTime read FWhen write FWhen;
    property Caption: string read FCaption write FCaption;
    property Big: Int64 read FBig write FBig;
    property Visible: Boolean read FVisible write FVisible default True;
    property Font: TFontish read FFont write SetFont;
    property Items: TCollection read FItems write SetItems;
    property Lines: TStrings read FLines write SetLines;
    property Link: TComponent read FLink write FLink;
    property OnClick: TNotifyEvent read FOnClick write FOnClick;
  end;

  TRootModule = class(TComponent)
  protected
    procedure GetChildren(Proc: TGetChildProc; Root: TComponent); override;
  end;
  TFormModule = class(TRootModule)
  published
    procedure Button1Click(Sender: TObject);
  end;
  TStoreModule = class(TRootModule);

constructor TFontish.Create; begin FSize := 10; end;

constructor TWidget.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FVisible := True;
  FFont := TFontish.Create;
  FItems := TCollection.Create(TCaptionItem);
  FLines := TStringList.Create;
  FData := TMemoryStream.Create;
end;
destructor TWidget.Destroy;
begin
  FFont.Free; FItems.Free; FLines.Free; FData.Free;
  inherited;
end;
procedure TWidget.SetFont(F: TFontish); begin FFont.Name := F.Name; FFont.Size := F.Size; end;
procedure TWidget.SetItems(C: TCollection); begin FItems.Assign(C); end;
procedure TWidget.SetLines(L: TStrings); begin FLines.Assign(L); end;
procedure TWidget.ReadData(S: TStream); begin FData.LoadFromStream(S); end;
procedure TWidget.WriteData(S: TStream); begin FData.SaveToStream(S); end;
procedure TWidget.DefineProperties(Filer: TFiler);
begin
  inherited;
  Filer.DefineBinaryProperty('Data', ReadData, WriteData, FData.Size > 0);
end;

procedure TRootModule.GetChildren(Proc: TGetChildProc; Root: TComponent);
var I: Integer;
begin
  for I := 0 to ComponentCount - 1 do Proc(Components[I]);
end;
procedure TFormModule.Button1Click(Sender: TObject); begin end;

var
  Store: TStoreModule;

function FindStore(const Name: AnsiString): TComponent;
begin
  if SameText(Name, 'Store') then Result := Store else Result := nil;
end;

procedure WriteValues(const FileName: string);
var S: TFileStream; W: TWriter;
begin
  S := TFileStream.Create(FileName, fmCreate);
  W := TWriter.Create(S, 4096);
  W.WriteInteger(0); W.WriteInteger(-1); W.WriteInteger(127); W.WriteInteger(-128); W.WriteInteger(128);
  W.WriteInteger(200); W.WriteInteger(-32768); W.WriteInteger(32768); W.WriteInteger(-2147483647 - 1);
  W.WriteInteger(Int64(4294967296)); W.WriteInteger(Int64(-9000000000));
  W.WriteBoolean(True); W.WriteBoolean(False);
  W.WriteFloat(1.5); W.WriteFloat(-0.1); W.WriteSingle(0.25); W.WriteCurrency(12.3456); W.WriteDate(45000.25);
  W.WriteString('ab'); W.WriteString(StringOfChar('x', 300));
  W.WriteIdent('clRed'); W.WriteIdent('nil');
  W.WriteListBegin; W.WriteString('a'); W.WriteListEnd;
  W.WriteWideString('caf'#233);
  W.Free; S.Free;
end;

procedure WriteTree(const FileName: string);
var Form: TFormModule; W, W2: TWidget; Q: TWidget; I: TCaptionItem; S: TFileStream; B: Byte;
begin
  Store := TStoreModule.Create(nil); Store.Name := 'Store';
  Q := TWidget.Create(Store); Q.Name := 'Query1';
  Form := TFormModule.Create(nil); Form.Name := 'Form1';
  W := TWidget.Create(Form); W.Name := 'Widget1';
  W.Left := 200; W.Shape := wsStar; W.Options := [woBorder, woGlow]; W.Ratio := 1.5; W.Small := 0.25;
  W.Money := 12.3456; W.When := 45000.25; W.Caption := 'It''s';
  W.Big := Int64(1) shl 40; W.Visible := False; W.Font.Name := 'Arial'; W.Font.Size := 12;
  I := TCaptionItem(W.Items.Add); I.Caption := 'one'; I.Value := 1; W.Items.Add;
  W.Lines.Add('alpha'); W.Lines.Add('beta');
  for B := 1 to 3 do W.FData.Write(B, 1);
  W.Link := Q; W.OnClick := Form.Button1Click;
  W2 := TWidget.Create(Form); W2.Name := 'Widget2'; W2.Link := W;
  S := TFileStream.Create(FileName, fmCreate);
  S.WriteComponent(Form);
  S.Free;
end;

procedure PrintText(const FileName: string);
var S: TFileStream; O: TStringStream;
begin
  S := TFileStream.Create(FileName, fmOpenRead);
  O := TStringStream.Create('');
  ObjectBinaryToText(S, O);
  Write(O.DataString);
end;

procedure ReadTree(const FileName: string);
var S: TFileStream; Form: TFormModule; W: TWidget;
begin
  Store := TStoreModule.Create(nil); Store.Name := 'Store';
  TWidget.Create(Store).Name := 'Query1';
  RegisterFindGlobalComponentProc(FindStore);
  S := TFileStream.Create(FileName, fmOpenRead);
  Form := TFormModule(S.ReadComponent(nil));
  W := TWidget(Form.FindComponent('Widget1'));
  WriteLn('Left=', W.Left, ' Shape=', Ord(W.Shape), ' Options=', Byte(W.Options), ' Visible=', W.Visible);
  WriteLn('Ratio=', W.Ratio:0:3, ' Small=', W.Small:0:3, ' Money=', W.Money:0:4, ' When=', W.When:0:2);
  WriteLn('Caption=', W.Caption, ' Big=', W.Big, ' Font=', W.Font.Name, '/', W.Font.Size);
  Write('Items=', W.Items.Count, ':', TCaptionItem(W.Items.Items[0]).Caption, '/', TCaptionItem(W.Items.Items[0]).Value);
  WriteLn(' Lines=', W.Lines.CommaText, ' Data=', W.FData.Size);
  Write('Link=', W.Link = Store.FindComponent('Query1'));
  Write(' Link2=', TWidget(Form.FindComponent('Widget2')).Link = W);
  WriteLn(' OnClick=', Assigned(W.OnClick));
end;

begin
  RegisterClasses([TWidget, TFormModule, TStoreModule, TCaptionItem]);
  if ParamStr(1) = 'values' then WriteValues(ParamStr(2))
  else if ParamStr(1) = 'write' then WriteTree(ParamStr(2))
  else if ParamStr(1) = 'text' then PrintText(ParamStr(2))
  else if ParamStr(1) = 'read' then ReadTree(ParamStr(2));
end.
